/*
 * Paints the pictures of the viewer's windows and controls with QPainter and returns each as a
 * QImage. The public functions make a canvas, paint it from back to front and end the painter
 * before passing the canvas on: windows to FlattenHard, controls to FlattenOver with the colour
 * they lie on, the icon as painted. Windows fill a rounded shape first and clip to it, so later
 * square fills cannot spill over the corners. DialogBackground and AboutBackground share
 * PaintDialog, while the map window draws the same kind of title bar by itself. The main window's
 * size is fixed; the others take theirs from the caller.
 */
#include "window_art.h"

#include <QPainter>
#include <QPainterPath>
#include <array>
#include <functional>

#include "art_kit.h"

namespace {

// Geometry of the main window that the description repeats; see skins/default/descriptions.
constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 720;
constexpr int kTitleHeight = 44;
const QRect kVideo(16, 52, 832, 468);
const QRect kGraphPanel(16, 606, 832, 102);
// The graph covers the left 744 of the panel's 832 pixels; the remaining 88 hold the legend
// column, so widening one narrows the other.
constexpr int kGraphWidth = 744;
const QRect kSideTabs(864, 52, 400, 36);
// The side column stacks without gaps: tabs from y 52 to 88, list to 476, timeline strip to 520,
// which is also the lower edge of the video (52 + 468). A change to one height has to be passed on
// to the next rectangle's top.
const QRect kSideList(864, 88, 400, 388);
// Under the list (or the small map): the trip timeline's strip.
const QRect kTimelinePanel(864, 476, 400, 44);
const QRect kSpeedPanel(864, 528, 400, 70);
const QRect kAdjustPanel(864, 606, 400, 102);

// The two-pixel accent line is painted below this height, on rows 42 and 43, so the contents of a
// dialog have to begin at row 44 or lower.
constexpr int kDialogTitle = 42;

// Strokes a one-pixel frame just inside `rect`. The half-pixel inset centres the pen on whole
// pixels: an edge from 0 to 100 is stroked along 0.5 and 99.5, which fills the first and last
// pixel instead of smearing over two. The painter keeps this pen and an empty brush afterwards, so
// callers set their own before drawing on.
void Outline(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    painter.setPen(QPen(colour, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The same path serves as fill and as clip. Dialogs pass radius 10 here and again to Outline at
// the end; the two must agree or the frame leaves the corner's edge.
QPainterPath WindowShape(int width, int height, double radius) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width, height), radius, radius);
    return shape;
}

// `x` and `y` are the left end of the text's baseline, not the top of a box, so the letters stand
// above `y`. The spacing is set on a copy of the font after UseFont, because the painter's own
// font can only be replaced as a whole.
void Caption(QPainter& painter, int x, int y, const QString& text, const QColor& colour) {
    UseFont(painter, 10, true);
    QFont font = painter.font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, y), text);
}

}  // namespace

QImage MainBackground() {
    QImage art = NewCanvas(kMainWidth, kMainHeight);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QPainterPath shape = WindowShape(kMainWidth, kMainHeight, 12);
    p.fillPath(shape, SkinColours::Base());
    // From here on everything is cut to the rounded shape. Without the clip, the title bar's
    // square fill would paint over the two upper corners.
    p.setClipPath(shape);

    // Title bar with the mark, the name and a divider before the window buttons.
    p.fillRect(QRect(0, 0, kMainWidth, kTitleHeight), SkinColours::TitleBar());
    p.fillRect(QRect(0, kTitleHeight, kMainWidth, 1), SkinColours::Line());
    PaintAppMark(p, QRectF(12, 9, 26, 26));
    UseFont(p, 15, true);
    p.setPen(SkinColours::Text());
    p.drawText(QRectF(48, 0, 300, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("TARK810"));
    // Measured while the name's font is still set, and with a trailing space, so that the second
    // word starts one space after the name. After the next UseFont call the metrics would be those
    // of the other font.
    const int nameWidth = QFontMetrics(p.font()).horizontalAdvance(QStringLiteral("TARK810 "));
    UseFont(p, 15, false);
    p.setPen(SkinColours::TextDim());
    p.drawText(QRectF(48 + nameWidth, 0, 300, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Viewer"));
    p.fillRect(QRect(1186, 12, 1, 20), SkinColours::Line());

    // The video area, shown while no recording plays.
    p.fillRect(kVideo, Qt::black);
    // Growing the rectangle by one pixel on each side puts the frame around the video area, at x
    // 15 and 848, and leaves all 832 by 468 pixels inside it untouched.
    Outline(p, QRectF(kVideo).adjusted(-1, -1, 1, 1), 0, SkinColours::Line());
    // QRect::center() gives whole numbers, here (431, 285), so the 96-pixel glyph starts at (383,
    // 237).
    PaintGlyph(p, Glyph::Film, QRectF(kVideo.center().x() - 48, kVideo.center().y() - 48, 96, 96),
               QColor(0x2A, 0x2F, 0x37));

    // G-sensor panel: the graph paints its own part; the legend column is part of the picture.
    p.fillRect(kGraphPanel, SkinColours::GraphBack());
    Outline(p, QRectF(kGraphPanel).adjusted(-1, -1, 1, 1), 0, SkinColours::Line());
    const int legendLeft = kGraphPanel.left() + kGraphWidth;
    p.fillRect(QRect(legendLeft, kGraphPanel.top(), 1, kGraphPanel.height()), SkinColours::Line());
    Caption(p, legendLeft + 10, kGraphPanel.top() + 20, QStringLiteral("G-SENSOR"),
            SkinColours::TextDim());
    struct Curve {
        const char* letter;
        QColor colour;
    };
    // The colours the main window gives the three curves.
    const Curve curves[3] = {{"X", QColor(0x00, 0xFF, 0x00)},
                             {"Y", QColor(0xFF, 0x00, 0x00)},
                             {"Z", QColor(0x00, 0xFF, 0xFF)}};
    for (int n = 0; n < 3; ++n) {
        // The rows lie at y 650, 672 and 694. Each label box reaches 9 pixels above and below its
        // row, so the last one ends at 703, inside the panel's lower edge at 708.
        const int y = kGraphPanel.top() + 44 + n * 22;
        p.setPen(QPen(curves[n].colour, 2.0, Qt::DotLine, Qt::FlatCap));
        p.drawLine(QPointF(legendLeft + 10, y), QPointF(legendLeft + 30, y));
        UseFont(p, 12, true);
        p.setPen(SkinColours::Text());
        p.drawText(QRectF(legendLeft + 38, y - 9, 30, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(curves[n].letter));
    }

    // Side column: tab strip over the list (the list paints its own area), speed, adjustments.
    p.fillRect(kSideTabs, SkinColours::Panel());
    p.fillRect(kSideList, QColor(0x48, 0x48, 0x48));
    p.fillRect(kTimelinePanel, SkinColours::Panel());
    // QRect::bottom() is the last row inside the rectangle, 87 here and not 88. The line therefore
    // belongs to the tab strip and the list below keeps its full height.
    p.fillRect(QRect(kSideTabs.left(), kSideTabs.bottom(), kSideTabs.width(), 1),
               SkinColours::Line());
    for (const QRect& panel : {kSpeedPanel, kAdjustPanel}) {
        QPainterPath rounded;
        rounded.addRoundedRect(panel, 8, 8);
        p.fillPath(rounded, SkinColours::Panel());
    }
    Caption(p, kSpeedPanel.left() + 20, kSpeedPanel.top() + 30, QStringLiteral("GPS SPEED"),
            SkinColours::TextDim());
    UseFont(p, 11, false);
    p.setPen(SkinColours::TextOff());
    p.drawText(QPointF(kSpeedPanel.left() + 20, kSpeedPanel.top() + 50),
               QStringLiteral("at the playing position"));

    // The painter must let go of the image before the image is handed on; the other functions here
    // keep the same order.
    p.end();
    return FlattenHard(art);
}

namespace {

// Common painter of the light dialogs. The order matters: body colour, title bar, cards, then
// `body`, so that the caller's drawing lies over the cards, and the frame last. Card rectangles
// are in window coordinates, and a card with an empty caption gets none.
QImage PaintDialog(int width, int height, const QString& title, Glyph glyph,
                   const std::vector<DialogCard>& cards,
                   const std::function<void(QPainter&)>& body) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QPainterPath shape = WindowShape(width, height, 10);
    p.fillPath(shape, SkinColours::Body());
    p.setClipPath(shape);
    p.fillRect(QRect(0, 0, width, kDialogTitle), SkinColours::Base());
    p.fillRect(QRect(0, kDialogTitle, width, 2), SkinColours::Accent());
    // Centres the 20-pixel glyph in the title bar: (42 - 20) / 2 = 11 pixels above and below it.
    PaintGlyph(p, glyph, QRectF(14, (kDialogTitle - 20) / 2.0, 20, 20), SkinColours::Accent());
    UseFont(p, 14, true);
    p.setPen(SkinColours::Text());
    p.drawText(QRectF(44, 0, width - 100, kDialogTitle), Qt::AlignLeft | Qt::AlignVCenter, title);
    for (const DialogCard& card : cards) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(card.rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(rounded, SkinColours::Card());
        p.setPen(QPen(SkinColours::CardLine(), 1.0));
        p.drawPath(rounded);
        if (!card.caption.isEmpty()) {
            Caption(p, card.rect.left() + 14, card.rect.top() + 22, card.caption,
                    QColor(0x6B, 0x74, 0x80));
        }
    }
    // An empty function, as made from the nullptr that DialogBackground passes, tests false;
    // calling it would throw std::bad_function_call.
    if (body) {
        body(p);
    }
    // The frame runs along the very edge of the clip shape, so the clip is lifted first to keep it
    // from trimming the stroke at the corners.
    p.setClipping(false);
    Outline(p, QRectF(0, 0, width, height), 10, QColor(0x2A, 0x2F, 0x37));
    p.end();
    return FlattenHard(art);
}

}  // namespace

QImage DialogBackground(int width, int height, const QString& title, Glyph glyph,
                        const std::vector<DialogCard>& cards) {
    return PaintDialog(width, height, title, glyph, cards, nullptr);
}

QImage AboutBackground(int width, int height) {
    // The positions are fixed and do not follow the size: the mark fills x 28 to 100 and y 66 to
    // 138, and the name starts at x 122. `width` and `height` must leave room for both.
    return PaintDialog(width, height, QStringLiteral("About"), Glyph::Info, {}, [](QPainter& p) {
        PaintAppMark(p, QRectF(28, 66, 72, 72));
        UseFont(p, 22, true);
        p.setPen(SkinColours::BodyText());
        p.drawText(QPointF(122, 96), QStringLiteral("TARK810 Viewer"));
    });
}

// `mapRect` is in window coordinates and is filled after the title bar, so it has to start below
// the accent line or it would cover it. Its frame lies one pixel outside, which leaves the whole
// rectangle to the map.
QImage MapWindowBackground(int width, int height, const QRect& mapRect) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QPainterPath shape = WindowShape(width, height, 10);
    p.fillPath(shape, SkinColours::Base());
    p.setClipPath(shape);
    p.fillRect(QRect(0, 0, width, kDialogTitle), SkinColours::Base());
    p.fillRect(QRect(0, kDialogTitle, width, 2), SkinColours::Accent());
    PaintGlyph(p, Glyph::Pin, QRectF(14, (kDialogTitle - 20) / 2.0, 20, 20), SkinColours::Accent());
    UseFont(p, 14, true);
    p.setPen(SkinColours::Text());
    p.drawText(QRectF(44, 0, width - 100, kDialogTitle), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Map"));
    p.fillRect(mapRect, QColor(0x1A, 0x1E, 0x24));
    Outline(p, QRectF(mapRect).adjusted(-1, -1, 1, 1), 0, SkinColours::Line());
    p.setClipping(false);
    Outline(p, QRectF(0, 0, width, height), 10, SkinColours::Line());
    p.end();
    return FlattenHard(art);
}

// Paints one pill-shaped track, 4 pixels thick, in the middle of the height. With height 16 the
// inset is 6, so the track spans y 6 to 10 and its rounded ends are centred 8 pixels from each
// side, half the height. Both states have the same shape and differ only in colour.
QImage SliderChannel(int width, int height, bool active, const QColor& backdrop) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The track runs between the two extreme thumb centres.
    const double thickness = 4;
    const double inset = height / 2.0 - thickness / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(inset, (height - thickness) / 2.0, width - 2 * inset, thickness),
                         thickness / 2, thickness / 2);
    p.fillPath(track, active ? SkinColours::Accent() : QColor(0x3A, 0x41, 0x4B));
    p.end();
    return FlattenOver(art, backdrop);
}

// The ring is 2 pixels wide and centred on the ellipse, so it reaches 1 pixel beyond it. With size
// 16 the ellipse spans 1.5 to 14.5 and the ring ends at 0.5 and 15.5, leaving half a pixel for the
// smoothed edge.
QImage SliderThumb(int size, const QColor& backdrop) {
    QImage art = NewCanvas(size, size);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(SkinColours::Accent(), 2.0));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 1.5, size - 3.0, size - 3.0));
    p.end();
    return FlattenOver(art, backdrop);
}

namespace {

// Segments a-g of a seven-segment figure in a cell, as end points of rounded strokes.
struct Segment {
    QPointF from;
    QPointF to;
};

// Returns the strokes in the order a to g, which SpeedDigitStrip relies on when it turns an index
// into a letter. Each stroke stops 4.5 pixels short of its corners, because the round caps of the
// 5-pixel pen add 2.5 at each end; with no gap, neighbouring segments would run together.
std::array<Segment, 7> Segments(int cellWidth, int cellHeight) {
    const double left = 7, right = cellWidth - 7.0;
    const double top = 6, bottom = cellHeight - 6.0, middle = cellHeight / 2.0;
    const double gap = 4.5;
    // A slight slant makes the figures read as a gauge rather than a clock.
    const double slant = 0.08;
    // Moves a point right by 0.08 pixel for each pixel it lies above the bottom line, less 2 to
    // balance the slant. In a cell 60 high the top (y 6) moves by 48 * 0.08 - 2 = 1.84 and the
    // bottom (y 54) by -2.
    auto at = [&](double x, double y) { return QPointF(x + (bottom - y) * slant - 2, y); };
    return {{
        {at(left + gap, top), at(right - gap, top)},         // a
        {at(right, top + gap), at(right, middle - gap)},     // b
        {at(right, middle + gap), at(right, bottom - gap)},  // c
        {at(left + gap, bottom), at(right - gap, bottom)},   // d
        {at(left, middle + gap), at(left, bottom - gap)},    // e
        {at(left, top + gap), at(left, middle - gap)},       // f
        {at(left + gap, middle), at(right - gap, middle)},   // g
    }};
}

}  // namespace

// Lays eleven cells side by side, the digit n starting at n * cellWidth. All seven segments are
// drawn in each cell, the unlit ones in a dim colour, so digits differ in colour only and not in
// shape.
QImage SpeedDigitStrip(int cellWidth, int cellHeight, const QColor& backdrop) {
    static const char* const kLit[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                         "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
    QImage art = NewCanvas(cellWidth * 11, cellHeight);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto segments = Segments(cellWidth, cellHeight);
    for (int cell = 0; cell < 11; ++cell) {
        // Cell 10 has no entry in kLit; its string without letters leaves all seven segments dim.
        const QString lit = cell < 10 ? QString::fromLatin1(kLit[cell]) : QString();
        for (int s = 0; s < 7; ++s) {
            const bool on = lit.contains(QChar('a' + s));
            p.setPen(QPen(on ? SkinColours::Text() : QColor(0x28, 0x2D, 0x35), 5.0, Qt::SolidLine,
                          Qt::RoundCap));
            const QPointF shift(cell * cellWidth, 0);
            p.drawLine(segments[s].from + shift, segments[s].to + shift);
        }
    }
    p.end();
    return FlattenOver(art, backdrop);
}

// The unit's place in the array is its cell: km/h starts at 0 and mph at cellWidth. The text box
// ends 6 pixels above the cell's lower edge, the same margin Segments leaves under the digits.
QImage SpeedUnitStrip(int cellWidth, int cellHeight, const QColor& backdrop) {
    QImage art = NewCanvas(cellWidth * 2, cellHeight);
    QPainter p(&art);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    UseFont(p, 16, true);
    p.setPen(SkinColours::TextDim());
    const QString units[2] = {QStringLiteral("km/h"), QStringLiteral("mph")};
    for (int cell = 0; cell < 2; ++cell) {
        p.drawText(QRectF(cell * cellWidth + 10, 0, cellWidth - 10, cellHeight - 6),
                   Qt::AlignLeft | Qt::AlignBottom, units[cell]);
    }
    p.end();
    return FlattenOver(art, backdrop);
}

// All three pictures share the street grid and the two roads; only what stands in the middle
// differs. The drawing is made for the given size, with the roads as fractions of it and the
// middle part at a fixed size.
QImage MapPictureOf(MapPicture which, int width, int height) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(0, 0, width, height), QColor(0x1A, 0x1E, 0x24));
    // A quiet street grid, so the area reads as a map before the page has loaded.
    p.setPen(QPen(QColor(0x20, 0x25, 0x2C), 1.0));
    for (int x = 20; x < width; x += 40) {
        p.drawLine(x, 0, x, height);
    }
    for (int y = 20; y < height; y += 40) {
        p.drawLine(0, y, width, y);
    }
    // Both roads start and end 10 pixels beyond the picture, more than the pen's radius of 3, so
    // their round ends stay out of sight. The painter has had no brush set, so drawPath strokes
    // the curves without filling them.
    p.setPen(QPen(QColor(0x25, 0x2B, 0x33), 6.0, Qt::SolidLine, Qt::RoundCap));
    QPainterPath road;
    road.moveTo(-10, height * 0.72);
    road.cubicTo(width * 0.3, height * 0.55, width * 0.55, height * 0.95, width + 10,
                 height * 0.35);
    p.drawPath(road);
    QPainterPath avenue;
    avenue.moveTo(width * 0.28, -10);
    avenue.cubicTo(width * 0.4, height * 0.4, width * 0.2, height * 0.7, width * 0.35, height + 10);
    p.drawPath(avenue);

    const QPointF centre(width / 2.0, height / 2.0);
    if (which == MapPicture::Background) {
        PaintGlyph(p, Glyph::Pin, QRectF(centre.x() - 28, centre.y() - 28, 56, 56),
                   QColor(0x33, 0x3A, 0x44));
    } else {
        // The badge is always 300 by 140 pixels, so a smaller picture cuts it off. Its fill has
        // alpha 235 of 255, which lets the streets show through faintly.
        QPainterPath badge;
        badge.addRoundedRect(QRectF(centre.x() - 150, centre.y() - 70, 300, 140), 12, 12);
        p.fillPath(badge, QColor(0x12, 0x15, 0x19, 235));
        p.setPen(QPen(SkinColours::Line(), 1.0));
        p.drawPath(badge);
        const QRectF glyph(centre.x() - 18, centre.y() - 58, 36, 36);
        PaintGlyph(p, Glyph::Pin, glyph, SkinColours::TextDim());
        if (which == MapPicture::NoConnection) {
            p.setPen(QPen(QColor(0xE5, 0x48, 0x4D), 3.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(glyph.topLeft() + QPointF(4, 4), glyph.bottomRight() - QPointF(4, 4));
        }
        // Only two cases reach this branch, so whatever is not NoConnection gets the GPS wording.
        // A new MapPicture value would need its own texts here.
        const bool offline = which == MapPicture::NoConnection;
        UseFont(p, 15, true);
        DrawCentredText(
            p, QRectF(centre.x() - 140, centre.y() - 12, 280, 24),
            offline ? QStringLiteral("Map unavailable") : QStringLiteral("No GPS position"),
            SkinColours::Text());
        UseFont(p, 12, false);
        DrawCentredText(p, QRectF(centre.x() - 140, centre.y() + 14, 280, 20),
                        offline ? QStringLiteral("There is no Internet connection.")
                                : QStringLiteral("This recording carries no GPS data."),
                        SkinColours::TextDim());
        DrawCentredText(p, QRectF(centre.x() - 140, centre.y() + 34, 280, 20),
                        offline ? QStringLiteral("The map returns when it is back.")
                                : QStringLiteral("Speed and track are not known."),
                        SkinColours::TextDim());
    }
    p.end();
    return FlattenOver(art, QColor(0x1A, 0x1E, 0x24));
}

// Returned without flattening, unlike the other pictures, so the alpha around the mark is kept.
QImage AppIcon(int size) {
    QImage art = NewCanvas(size, size);
    QPainter p(&art);
    PaintAppMark(p, QRectF(0, 0, size, size));
    p.end();
    return art;
}
