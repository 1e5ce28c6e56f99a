/*
 * Builds and paints the control bar of the full-screen view. Glyph functions return closures that
 * draw into a given box; a button's look holds one of them beside the skin's pictures, and the
 * paint code falls back to it when the normal picture is null. State comes in through the Show
 * functions, which pass it on to the buttons, slider and time labels, while presses go out as Qt
 * signals, so nothing here plays or seeks by itself. Children are placed by hand on resize, with
 * heights that must add up to what HeightFor reports.
 */
#include "full_screen/full_screen_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <utility>

#include "controls/trip_timeline.h"

namespace {

// The default skin's colours, so a skin without the bar's pictures still looks at home.
const QColor kBarColour(0x15, 0x18, 0x1C);
// Serves the slider's thumb and the time labels too, not just the glyphs.
const QColor kGlyphColour(0xE6, 0xEA, 0xF0);
const QColor kAccent(0x2D, 0x8C, 0xFF);
const QColor kChannel(0x3A, 0x40, 0x4A);

// Sizes in pixels. HeightFor and Arrange both add these up, so a change here moves the two
// together, but the play button's 48 is written out in each of them.
constexpr int kButtonSize = 40;
constexpr int kSmallButton = 32;
constexpr int kGap = 8;
constexpr int kTimelineHeight = 32;
constexpr int kSliderHeight = 20;

using Draw = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// The point sits in the middle of the right or left side, and the opposite side is the upright
// edge, so the triangle fills the box's full width and height.
QPolygonF Triangle(const QRectF& box, bool right) {
    if (right) {
        return QPolygonF({box.topLeft(), QPointF(box.right(), box.center().y()), box.bottomLeft()});
    }
    return QPolygonF({box.topRight(), QPointF(box.left(), box.center().y()), box.bottomRight()});
}

// A centred square whose side is a share of the shorter side, so glyphs keep their proportions in
// a wide button. In a 44 by 32 box a share of 0.5 gives a 16 pixel square at (14, 8).
QRectF Inner(const QRectF& box, double share) {
    const double side = std::min(box.width(), box.height()) * share;
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

// Triangles (one or two) with or without a bar: the step, ten-second and file buttons.
Draw Arrows(int count, bool right, bool bar) {
    // Captured by value, because the closure outlives this call inside the button's look. It sets
    // a brush but no pen and relies on the button's paintEvent having switched the pen off.
    return [count, right, bar](QPainter& p, const QRectF& box, const QColor& colour) {
        const QRectF g = Inner(box, 0.42);
        p.setBrush(colour);
        // The bar takes its width out of the square first and the triangles share the rest. In a
        // 40 pixel button the square is 16.8 wide: with a bar, 2.7 goes to it and 14.1 to one
        // triangle; without one, two triangles get 8.4 each.
        const double barWidth = bar ? g.width() * 0.16 : 0;
        const double each = (g.width() - barWidth) / count;
        for (int i = 0; i < count; ++i) {
            // The bar stands on the side the triangles point to, so left-pointing ones start after
            // it and right-pointing ones end before it.
            const double left = right ? g.left() + i * each : g.left() + barWidth + i * each;
            p.drawPolygon(Triangle(QRectF(left, g.top(), each, g.height()), right));
        }
        if (bar) {
            const double x = right ? g.right() - barWidth : g.left();
            p.drawRect(QRectF(x, g.top(), barWidth, g.height()));
        }
    };
}

Draw PlayGlyph() {
    return [](QPainter& p, const QRectF& box, const QColor& colour) {
        p.setBrush(kAccent);
        p.drawEllipse(Inner(box, 0.95));
        p.setBrush(colour);
        const QRectF g = Inner(box, 0.42);
        // A triangle's weight lies towards its upright edge, so centring its box would make it
        // look too far left in the disc. In the 48 pixel button the shift is about 1.6 pixels.
        p.drawPolygon(Triangle(g.translated(g.width() * 0.08, 0), true));
    };
}

Draw PauseGlyph() {
    return [](QPainter& p, const QRectF& box, const QColor& colour) {
        p.setBrush(kAccent);
        p.drawEllipse(Inner(box, 0.95));
        p.setBrush(colour);
        const QRectF g = Inner(box, 0.4);
        // Two bars of 35% each leave a gap of 30% between them.
        p.drawRect(QRectF(g.left(), g.top(), g.width() * 0.35, g.height()));
        p.drawRect(QRectF(g.right() - g.width() * 0.35, g.top(), g.width() * 0.35, g.height()));
    };
}

Draw StopGlyph() {
    return [](QPainter& p, const QRectF& box, const QColor& colour) {
        p.setBrush(colour);
        p.drawRect(Inner(box, 0.34));
    };
}

// The layout itself in small: where the cameras go on a 16:9 screen.
Draw LayoutGlyph(ScreenLayout layout) {
    return [layout](QPainter& p, const QRectF& box, const QColor& colour) {
        // Four pixels of margin at each side, then 9/16 of the width as height, centred by going
        // up half of that, 9/32. A 44 by 32 button gives a screen of 36 by 20.25 with its top at
        // 5.875.
        const QRectF screen(box.left() + 4, box.center().y() - (box.width() - 8) * 9 / 32,
                            box.width() - 8, (box.width() - 8) * 9 / 16);
        // The placement comes from the same function that lays out the real view, so the glyph
        // follows a change of its rules. Corner, size and the presence of a rear camera are fixed
        // here: the glyph stands for the layout, not for the current inset settings.
        const ScreenPlacement placed =
            PlaceOnScreen({160, 90}, layout, InsetCorner::kBottomRight, InsetSize::kMedium, true);
        auto rect = [&](const PictureRect& r) {
            // From the 160 by 90 model to the small screen. The divisors are floating point, so
            // positions keep their fractions: at a width of 36, a model x of 80 lands 18 pixels
            // in.
            return QRectF(screen.left() + r.x * screen.width() / 160.0,
                          screen.top() + r.y * screen.height() / 90.0,
                          r.width * screen.width() / 160.0, r.height * screen.height() / 90.0);
        };
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 1));
        p.drawRect(screen);
        // An outline in the bar's colour keeps the two pictures apart where the inset lies on the
        // large one.
        p.setPen(QPen(kBarColour, 1));
        const auto paint = [&](const std::optional<PictureRect>& r, const QColor& fill) {
            // A layout that leaves a camera out gives no rectangle for it, and nothing is drawn.
            if (r) {
                p.setBrush(fill);
                p.drawRect(rect(*r));
            }
        };
        const QColor front = colour, rear = QColor(0x8A, 0x94, 0xA3);
        // The picture on top is painted last, or the large one would cover the inset.
        if (placed.frontOnTop) {
            paint(placed.rear, rear);
            paint(placed.front, front);
        } else {
            paint(placed.front, front);
            paint(placed.rear, rear);
        }
    };
}

Draw TextGlyph(const QString& text) {
    return [text](QPainter& p, const QRectF& box, const QColor& colour) {
        QFont font = p.font();
        font.setBold(true);
        // Set in pixels, so the text scales with the button and not with the screen's DPI: 13
        // pixels in a 32 pixel button.
        font.setPixelSize(static_cast<int>(box.height() * 0.42));
        p.setFont(font);
        // Text is drawn with the pen, which the button's paintEvent leaves switched off before
        // calling the glyph.
        p.setPen(colour);
        p.drawText(box, Qt::AlignCenter, text);
    };
}

Draw LeaveGlyph() {
    // Four corners pointing inwards: back from the whole screen.
    return [](QPainter& p, const QRectF& box, const QColor& colour) {
        const QRectF g = Inner(box, 0.44);
        const double k = g.width() * 0.38;
        p.setPen(QPen(colour, std::max(1.5, box.width() / 16), Qt::SolidLine, Qt::SquareCap));
        p.setBrush(Qt::NoBrush);
        const QPointF c[4] = {g.topLeft(), g.topRight(), g.bottomRight(), g.bottomLeft()};
        // Signs that lead from each corner into the square, in the order of c: right and down from
        // the top left, left and down from the top right, and so on.
        const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
        for (int i = 0; i < 4; ++i) {
            // The bend of each angle lies k inside the square in both directions, and its two
            // strokes run back out to the square's edges. In a 32 pixel button the square is about
            // 14 wide and k about 5.4.
            const QPointF at(c[i].x() + sx[i] * k, c[i].y() + sy[i] * k);
            p.drawLine(at, QPointF(at.x() - sx[i] * k, at.y()));
            p.drawLine(at, QPointF(at.x(), at.y() - sy[i] * k));
        }
    };
}

QString Clock(int64_t ms) {
    // A negative time shows as zero and parts of a second are cut off: 3725999 ms gives 3725
    // seconds, shown as 01:02:05. Hours are padded to two digits and grow beyond 99 instead of
    // wrapping.
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

CBarButton::CBarButton(BarButtonLook look, QSize size, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), size_(size) {
    // A click must not take the keyboard focus away from the view the bar lies on.
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent needs for
    // its hover look.
    setAttribute(Qt::WA_Hover);
    // The skin's picture decides the size and overrides the one asked for. Arrange reads the
    // widget's actual width and height, so buttons of other sizes still line up.
    if (!look_.normal.isNull()) {
        size_ = look_.normal.size();
    }
    resize(size_);
}

// The button keeps the size it was built with; paintEvent stretches a new picture to that
// rectangle.
void CBarButton::SetLook(BarButtonLook look) {
    look_ = std::move(look);
    update();
}

void CBarButton::SetLit(bool lit) {
    if (lit != lit_) {
        lit_ = lit;
        update();
    }
}

void CBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool down = isDown();
    const bool hover = underMouse();
    if (!look_.normal.isNull()) {
        // Pressed comes before hover, and a lit button borrows the hover picture. A skin without
        // the click or hover picture falls through to the next choice, ending at the normal one.
        const QImage& shown = down && !look_.click.isNull()              ? look_.click
                              : (hover || lit_) && !look_.hover.isNull() ? look_.hover
                                                                         : look_.normal;
        p.drawImage(rect(), shown);
        return;
    }
    p.fillRect(rect(), kBarColour);
    if (hover || down || lit_) {
        p.setPen(Qt::NoPen);
        // Lit wins over plain hover. A larger factor gives a darker colour, so a lit button
        // darkens from 130 to 160 while it is held down.
        p.setBrush(lit_ ? kAccent.darker(down ? 160 : 130) : QColor(0x2A, 0x30, 0x38));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    // The filled glyphs set just a brush and count on this; those that need lines or text set
    // their own pen.
    p.setPen(Qt::NoPen);
    if (look_.draw) {
        look_.draw(p, QRectF(rect()), kGlyphColour);
    }
}

CBarSlider::CBarSlider(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

// The position is not clamped again here, so after a change of length SetPosition must follow.
void CBarSlider::SetRange(int64_t durationMs) {
    if (durationMs != durationMs_) {
        durationMs_ = std::max<int64_t>(durationMs, 0);
        update();
    }
}

// Clamped to the current duration, so the range has to be set first. With no duration the position
// stays at 0.
void CBarSlider::SetPosition(int64_t positionMs) {
    positionMs = std::clamp<int64_t>(positionMs, 0, durationMs_);
    if (positionMs != positionMs_) {
        positionMs_ = positionMs;
        update();
    }
}

void CBarSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBarColour);
    const double radius = height() / 2.0;
    // The channel stops one radius short of both ends, so the thumb stays inside the widget at
    // either extreme. At 400 by 20 it runs from 10 to 390, with a thumb of radius 7.
    const QRectF channel(radius, height() / 2.0 - 3, width() - 2 * radius, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(kChannel);
    p.drawRoundedRect(channel, 3, 3);
    // Without a duration the thumb rests at the left end, and the division by zero is avoided.
    const double share =
        durationMs_ > 0 ? static_cast<double>(positionMs_) / static_cast<double>(durationMs_) : 0;
    const double x = channel.left() + share * channel.width();
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(channel.left(), channel.top(), x - channel.left(), channel.height()),
                      3, 3);
    p.setBrush(kGlyphColour);
    p.drawEllipse(QPointF(x, height() / 2.0), radius * 0.7, radius * 0.7);
}

// The reverse of the mapping in paintEvent. On a slider 400 wide and 20 high, x = 200 gives (200 -
// 10) / 380 = 0.5, which is 30000 ms of a one-minute recording. Points beyond the channel count as
// its ends, and the lower limit of 1.0 keeps a very narrow slider from dividing by zero or less.
void CBarSlider::RequestAt(double x) {
    if (durationMs_ <= 0) {
        return;
    }
    const double radius = height() / 2.0;
    const double share = std::clamp((x - radius) / std::max(1.0, width() - 2 * radius), 0.0, 1.0);
    const int ms = static_cast<int>(share * static_cast<double>(durationMs_));
    // The thumb moves at once instead of waiting for the next position reported from outside.
    SetPosition(ms);
    emit SeekRequested(ms);
}

void CBarSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Set before the request, so a receiver of SeekRequested already sees Dragging() as true.
        dragging_ = true;
        RequestAt(event->position().x());
    }
}

void CBarSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
}

void CBarSlider::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button of its own, so the held buttons are checked. Moves without a
    // press arrive as well when mouse tracking is on, and they must not seek.
    if (event->buttons() & Qt::LeftButton) {
        RequestAt(event->position().x());
    }
}

const char* CFullScreenBar::ButtonName(Button button) {
    // In the order of the Button enum, which is the index. The names become part of the skin's
    // picture names, so renaming one loses its picture. kButtonCount itself is not a valid
    // argument.
    static const char* const names[kButtonCount] = {"stop",   "prev",    "rew10",   "rewstep",
                                                    "play",   "fwdstep", "fwd10",   "next",
                                                    "corner", "size",    "overlay", "leave"};
    return names[button];
}

CFullScreenBar::CFullScreenBar(const std::function<QImage(const QString&)>& picture,
                               QWidget* parent)
    : QWidget(parent), picture_(picture) {
    // Opaque: the display server puts the frames around it, not under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Indexed by Button as well. The play place starts with the play glyph, which matches playing_
    // being false at first.
    const Draw draws[kButtonCount] = {StopGlyph(),
                                      Arrows(1, false, true),
                                      Arrows(2, false, false),
                                      Arrows(1, false, false),
                                      PlayGlyph(),
                                      Arrows(1, true, false),
                                      Arrows(2, true, false),
                                      Arrows(1, true, true),
                                      TextGlyph(QStringLiteral("\u25F0")),
                                      TextGlyph(QStringLiteral("\u25A3")),
                                      TextGlyph(QStringLiteral("T")),
                                      LeaveGlyph()};
    // Asks for three pictures per button, such as full_screen_stop, full_screen_stop_hover and
    // full_screen_stop_click. The drawing is stored either way, since the button decides between
    // the two when it paints.
    auto look = [this](const QString& name, Draw draw) {
        const QString base = QStringLiteral("full_screen_") + name;
        BarButtonLook result;
        if (picture_) {
            result.normal = picture_(base);
            result.hover = picture_(base + QStringLiteral("_hover"));
            result.click = picture_(base + QStringLiteral("_click"));
        }
        result.draw = std::move(draw);
        return result;
    };
    for (int i = 0; i < kButtonCount; ++i) {
        const auto button = static_cast<Button>(i);
        // Relies on the enum listing the transport buttons first, from kStop to kNext; Arrange
        // splits the rows in the same way.
        const bool transport = i <= kNext;
        const int side = i == kPlay ? 48 : transport ? kButtonSize : kSmallButton;
        buttons_[i] = new CBarButton(look(QString::fromLatin1(ButtonName(button)), draws[i]),
                                     QSize(side, side), this);
    }
    const char* const tips[kButtonCount] = {"Stop",
                                            "Previous recording (Page Up)",
                                            "Back 10 seconds (Shift+Left)",
                                            "Step back",
                                            "Play / pause (Space)",
                                            "Step forward",
                                            "Forward 10 seconds (Shift+Right)",
                                            "Next recording (Page Down)",
                                            "Corner of the inset",
                                            "Size of the inset",
                                            "Overlay: clock, speed, place, G (T)",
                                            "Back to the window (Escape, F11)"};
    for (int i = 0; i < kButtonCount; ++i) {
        buttons_[i]->setToolTip(QString::fromUtf8(tips[i]));
    }
    const char* const layoutTips[kScreenLayoutCount] = {"Front with the rear inset (L)",
                                                        "Rear with the front inset (L)",
                                                        "Side by side (L)",
                                                        "Front over rear (L)",
                                                        "Front only (L)",
                                                        "Rear only (L)"};
    for (int i = 0; i < kScreenLayoutCount; ++i) {
        const auto layout = static_cast<ScreenLayout>(i);
        // The index is the layout's number, the number in its picture's name and its place in
        // layouts_, so the three must stay in step.
        layouts_[static_cast<size_t>(i)] =
            new CBarButton(look(QStringLiteral("layout%1").arg(i), LayoutGlyph(layout)),
                           QSize(44, kSmallButton), this);
        layouts_[static_cast<size_t>(i)]->setToolTip(QString::fromUtf8(layoutTips[i]));
    }
    slider_ = new CBarSlider(this);
    timeline_ = new CTripTimeline(this);
    // Hidden until the view finds trips to show in it.
    timeline_->hide();
    for (QLabel** label : {&played_, &length_}) {
        *label = new QLabel(this);
        QPalette palette = (*label)->palette();
        palette.setColor(QPalette::WindowText, kGlyphColour);
        (*label)->setPalette(palette);
        (*label)->setText(Clock(0));
    }
    // The two times stand left and right of the slider and are aligned towards it.
    played_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    length_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The argument is not used: the height is 8 + 32 + 4 + 20 + 4 + 48 + 8 = 124 for every screen.
// Arrange walks down the same sums.
int CFullScreenBar::HeightFor(int) {
    return kGap + kTimelineHeight + kGap / 2 + kSliderHeight + kGap / 2 + 48 + kGap;
}

void CFullScreenBar::ShowPosition(int64_t positionMs, int64_t durationMs) {
    // Range before position, because SetPosition clamps to the range. Going from a one-minute file
    // to two minutes into a longer one would otherwise stop at one minute.
    slider_->SetRange(durationMs);
    slider_->SetPosition(positionMs);
    played_->setText(Clock(positionMs));
    length_->setText(Clock(durationMs));
}

void CFullScreenBar::ShowPlaying(bool playing) {
    // The view calls this on each refresh, so an unchanged state returns before pictures are
    // fetched again.
    if (playing == playing_) {
        return;
    }
    playing_ = playing;
    // The pause pictures have a name of their own that ButtonName does not list, since the one
    // button serves both states.
    const QString base = QStringLiteral("full_screen_") +
                         (playing ? QStringLiteral("pause") : QStringLiteral("play"));
    BarButtonLook look;
    if (picture_) {
        look.normal = picture_(base);
        look.hover = picture_(base + QStringLiteral("_hover"));
        look.click = picture_(base + QStringLiteral("_click"));
    }
    look.draw = playing ? PauseGlyph() : PlayGlyph();
    buttons_[kPlay]->SetLook(std::move(look));
}

// Lights the button of the layout in force and puts out the others; SetLit repaints just those
// that change.
void CFullScreenBar::ShowChoices(ScreenLayout layout, bool overlay) {
    for (int i = 0; i < kScreenLayoutCount; ++i) {
        layouts_[static_cast<size_t>(i)]->SetLit(i == static_cast<int>(layout));
    }
    buttons_[kOverlay]->SetLit(overlay);
}

void CFullScreenBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The widget is declared opaque, so Qt clears nothing beforehand and the whole exposed area
    // has to be filled here.
    p.fillRect(event->rect(), kBarColour);
}

void CFullScreenBar::resizeEvent(QResizeEvent*) {
    Arrange();
}

// Places the children in three rows from the top. With the default sizes the timeline takes 8 to
// 40, the slider 44 to 64 and the play button 68 to 116, which leaves the last gap of 8 below.
void CFullScreenBar::Arrange() {
    const int w = width();
    int y = kGap;
    timeline_->setGeometry(kGap, y, w - 2 * kGap, kTimelineHeight);
    y += kTimelineHeight + kGap / 2;
    const int timeWidth = 72;
    played_->setGeometry(kGap, y, timeWidth, kSliderHeight);
    // Takes what the two times and four gaps leave: at a width of 1920 it starts at 88 and is 1744
    // wide, ending 8 pixels before the length.
    slider_->setGeometry(kGap * 2 + timeWidth, y, w - 4 * kGap - 2 * timeWidth, kSliderHeight);
    length_->setGeometry(w - kGap - timeWidth, y, timeWidth, kSliderHeight);
    y += kSliderHeight + kGap / 2;
    const int row = y + 24;  // the middle of the buttons' row
    // Transport in the middle, the view's choices at the right.
    int transportWidth = 0;
    // Summed from the real widths, as skin pictures may differ in size. The drawn buttons come to
    // 7 * 40 + 48 + 7 * 8 = 384, so on a width of 1920 the row starts at 768.
    for (int i = 0; i <= kNext; ++i) {
        transportWidth += buttons_[i]->width() + (i > 0 ? kGap : 0);
    }
    int x = (w - transportWidth) / 2;
    for (int i = 0; i <= kNext; ++i) {
        buttons_[i]->move(x, row - buttons_[i]->height() / 2);
        x += buttons_[i]->width() + kGap;
    }
    x = w - kGap;
    // Placed from the right edge inwards, so the leave button is outermost and the reading order
    // still follows the enum.
    for (int i = kLeave; i >= kCorner; --i) {
        x -= buttons_[i]->width();
        buttons_[i]->move(x, row - buttons_[i]->height() / 2);
        x -= kGap / 2;
    }
    // A wider gap sets the layout buttons apart from the corner button: 4 pixels left over from
    // the loop and 8 more.
    x -= kGap;
    for (int i = kScreenLayoutCount - 1; i >= 0; --i) {
        CBarButton* button = layouts_[static_cast<size_t>(i)];
        x -= button->width();
        button->move(x, row - button->height() / 2);
        x -= 2;
    }
}
