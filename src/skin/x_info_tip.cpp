/*
 * Shows a balloon with text and an optional icon for registered child controls of an owner window.
 * Relayed mouse moves pick the tool under the cursor, copy its text and icon into the current ones
 * and arm the phases; timer ticks then pass the cursor position to the phases, whose answer shows
 * or hides the balloon. Create must have started the timer, or no tick comes to show a tip. Size,
 * shape and painting are all worked out from the current text and icon, so they agree as long as
 * those change only while the tip is hidden.
 */
#include "skin/x_info_tip.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimerEvent>

namespace {

constexpr int kMarginX = 12;
constexpr int kMarginY = 10;
constexpr int kPointerHeight = 25;
constexpr int kIconGap = 5;

QString WithLineBreaks(const QString& text) {
    QString out = text;
    // Turns a backslash followed by the letter n, as typed in a text, into a real line break.
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

// The region shrunk by n pixels on every side, used to paint the balloon's frames inward.
QRegion Shrunk(const QRegion& region, int n) {
    // A pixel stays only if the pixels n away on all four sides are in the region too: a row
    // covering 0 to 99, shrunk by 3, keeps 3 to 96.
    return region.intersected(region.translated(n, 0))
        .intersected(region.translated(-n, 0))
        .intersected(region.translated(0, n))
        .intersected(region.translated(0, -n));
}

}  // namespace

CXInfoTip::CXInfoTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner),
      font_(QFontDatabase::systemFont(QFontDatabase::GeneralFont)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

CXInfoTip::~CXInfoTip() = default;

bool CXInfoTip::Create() {
    return timers_.Set(this, kTimerId, kTimerPeriodMs);
}

void CXInfoTip::AddTool(QWidget* control, const QString& text, const QPixmap& icon) {
    if (control == nullptr) {
        return;
    }
    // Must be read before tools_[control] creates the entry. A repeated call then replaces text
    // and icon without a second connection.
    bool known = tools_.count(control) != 0;
    tools_[control] = Tool{WithLineBreaks(text), icon};
    if (!known) {
        // A control that goes must not leave an entry that a later control at the same address
        // would inherit.
        connect(control, &QObject::destroyed, this,
                [this](QObject* gone) { tools_.erase(static_cast<QWidget*>(gone)); });
    }
}

void CXInfoTip::RemoveTool(QWidget* control) {
    tools_.erase(control);
}

QString CXInfoTip::ToolText(QWidget* control) const {
    auto it = tools_.find(control);
    return it != tools_.end() ? it->second.text : QString();
}

QWidget* CXInfoTip::ToolUnderCursor(QPoint global) const {
    if (owner_ == nullptr) {
        return nullptr;
    }
    // Child geometry is relative to the owner, so the global point is mapped first.
    QPoint local = owner_->mapFromGlobal(global);
    const QObjectList& children = owner_->children();
    // Topmost first, as the platform's child-from-point does.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (child == nullptr || child == this || child->isWindow() || !child->isVisible() ||
            !child->isEnabled()) {
            continue;
        }
        if (child->geometry().contains(local)) {
            // The topmost child wins even if it has no tip, so it covers a registered tool beneath
            // it.
            return child;
        }
    }
    return nullptr;
}

void CXInfoTip::RelayMouseMove(bool leftButtonDown) {
    if (leftButtonDown) {
        RelayLeftButtonDown();
        return;
    }
    QPoint cursor = QCursor::pos();
    // A move event without real movement must not hide a tip that is already up.
    if (cursor == phases_.LastPosition()) {
        return;
    }
    // Hidden before the current text changes, since a visible balloon would keep the size and mask
    // of the old text.
    HideTip();
    QWidget* child = ToolUnderCursor(cursor);
    auto it = child != nullptr ? tools_.find(child) : tools_.end();
    if (it != tools_.end()) {
        currentText_ = it->second.text;
        currentIcon_ = it->second.icon;
        phases_.Arm();
    } else {
        phases_.Disarm();
    }
}

void CXInfoTip::RelayLeftButtonDown() {
    HideTip();
    phases_.Disarm();
}

void CXInfoTip::RelayEvent(const QEvent* event) {
    if (event == nullptr) {
        return;
    }
    if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        RelayMouseMove((mouse->buttons() & Qt::LeftButton) != 0);
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            RelayLeftButtonDown();
        }
    }
}

void CXInfoTip::timerEvent(QTimerEvent* event) {
    if (timers_.IdOf(event->timerId()) == kTimerId) {
        OnTimerTick();
        return;
    }
    QWidget::timerEvent(event);
}

void CXInfoTip::OnTimerTick() {
    // Only a tip waiting over a tool looks at the cursor: asking the display server where it
    // is costs a round trip, and the timer ticks ten times a second while the viewer plays.
    const QPoint cursor = phases_.Armed() ? QCursor::pos() : phases_.LastPosition();
    // While disarmed, Tick is given its own last position back and so sees no movement.
    InfoTipPhases::Phase phase = phases_.Tick(cursor);
    if (phase == InfoTipPhases::kShown) {
        ShowAtCursor(cursor);
    } else if (phase == InfoTipPhases::kHide) {
        HideTip();
    }
}

QRect CXInfoTip::TextRect() const {
    QFontMetrics metrics(font_);
    // The large rectangle only gives the layout room; without a word-wrap flag, lines break just
    // at line breaks in the text.
    QRect text =
        metrics.boundingRect(QRect(0, 0, 4096, 4096), Qt::AlignLeft | Qt::AlignTop, currentText_);
    return QRect(0, 0, text.width(), text.height());
}

// A text of 100 x 16 without an icon gives a body of 124 x 36 and, with the strip for the pointer,
// a window of 124 x 61.
QSize CXInfoTip::BalloonSize() const {
    QRect text = TextRect();
    int w = text.width() + 2 * kMarginX;
    int h = text.height() + 2 * kMarginY;
    if (!currentIcon_.isNull()) {
        w += currentIcon_.width() + kIconGap;
        h = std::max(h, currentIcon_.height());
    }
    return QSize(w, h + kPointerHeight);
}

QRegion CXInfoTip::BalloonShape() const {
    QSize size = BalloonSize();
    int w = size.width();
    int h = size.height() - kPointerHeight;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), 6, 5);
    QRegion shape(rounded.toFillPolygon().toPolygon());
    // The triangle starts 10 pixels inside the body so that the union has no gap. For a 124 x 36
    // body its tip is at (112, 51).
    QPolygon pointer({QPoint(w - 12, h - 10), QPoint(w - 12, h + 15), QPoint(w - 37, h - 10)});
    return shape.united(QRegion(pointer));
}

void CXInfoTip::ShowAtCursor(QPoint cursor) {
    QSize size = BalloonSize();
    resize(size);
    setMask(BalloonShape());
    // Puts the pointer's tip on the cursor: a 124 x 61 window moves 112 left and 51 up, which
    // matches the tip's place in BalloonShape.
    move(cursor.x() - size.width() + 12, cursor.y() - size.height() + 10);
    if (!isVisible()) {
        show();
    }
    raise();
    update();
}

void CXInfoTip::HideTip() {
    if (isVisible()) {
        hide();
    }
}

void CXInfoTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRegion shape = BalloonShape();
    QPalette colours = QApplication::palette();
    QRegion inner1 = Shrunk(shape, 1);
    QRegion inner3 = Shrunk(shape, 3);
    // Paints three separate zones from the edge inward: a 1-pixel outline, a 2-pixel band, then
    // the background.
    painter.setClipRegion(shape.subtracted(inner1));
    painter.fillRect(rect(), colours.color(QPalette::WindowText));
    painter.setClipRegion(inner1.subtracted(inner3));
    painter.fillRect(rect(), colours.color(QPalette::Button));
    painter.setClipRegion(inner3);
    painter.fillRect(rect(), colours.color(QPalette::Base));
    painter.setClipping(false);

    int textX = kMarginX;
    if (!currentIcon_.isNull()) {
        painter.drawPixmap(kMarginX, kMarginY, currentIcon_);
        // 17 is the left margin of 12 plus the icon gap of 5, so beside a 32-pixel icon the text
        // starts at 49.
        textX = currentIcon_.width() + 17;
    }
    painter.setFont(font_);
    painter.setPen(colours.color(QPalette::WindowText));
    QRect text = TextRect();
    painter.drawText(QRect(textX, kMarginY, text.width(), text.height()),
                     Qt::AlignLeft | Qt::AlignTop, currentText_);
}
