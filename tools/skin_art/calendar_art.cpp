/*
 * Paints the archive window's background and the pictures its calendar lays into the day cells.
 * Each function paints on a transparent canvas and ends its painter before the canvas is
 * flattened. The window goes through FlattenHard because its surroundings are unknown, the others
 * through FlattenOver with the caller's backdrop. Pixels left unpainted become the magenta
 * cut-out.
 */
#include "calendar_art.h"

#include <QPainter>
#include <QPainterPath>

#include "art_kit.h"
#include "glyphs.h"

namespace {

constexpr int kTitle = 42;  // the dialogs' title bar

}  // namespace

QImage ArchiveWindowBackground(int width, int height, const QRect& calendarRect,
                               const QRect& mapRect) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width, height), 10, 10);
    p.fillPath(shape, SkinColours::Base());
    // The square-cornered fills below must not spill over the window's rounded corners.
    p.setClipPath(shape);
    p.fillRect(QRect(0, kTitle, width, 2), SkinColours::Accent());
    PaintGlyph(p, Glyph::Calendar, QRectF(14, (kTitle - 20) / 2.0, 20, 20), SkinColours::Accent());
    UseFont(p, 14, true);
    p.setPen(SkinColours::Text());
    p.drawText(QRectF(44, 0, width - 100, kTitle), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Archive"));
    p.fillRect(calendarRect, SkinColours::Panel());
    p.setPen(SkinColours::Line());
    p.setBrush(Qt::NoBrush);
    // Half a pixel outwards puts the one-pixel frame just outside the fill: for a left edge at 10
    // the line is centred on 9.5 and covers pixel 9.
    p.drawRect(QRectF(calendarRect).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.fillRect(mapRect, QColor(0x1A, 0x1E, 0x24));
    p.drawRect(QRectF(mapRect).adjusted(-0.5, -0.5, 0.5, 0.5));
    // With the clip still set, the outer half of the outline would be cut off at the corners.
    p.setClipping(false);
    p.drawPath(shape);
    p.end();
    return FlattenHard(art);
}

QImage CalendarDriveDay(int width, int height, const QColor& backdrop) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    QLinearGradient shade(0, 0, 0, height);
    shade.setColorAt(0, SkinColours::Accent().lighter(112));
    shade.setColorAt(1, SkinColours::AccentDown());
    p.fillRect(art.rect(), shade);
    p.end();
    return FlattenOver(art, backdrop);
}

QImage CalendarEventMark(int size, const QColor& backdrop) {
    QImage art = NewCanvas(size, size);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath corner;
    corner.moveTo(0, 0);
    corner.lineTo(size, 0);
    corner.lineTo(size, size);
    corner.closeSubpath();
    p.fillPath(corner, QColor(0xFF, 0xD2, 0x3F));
    p.end();
    return FlattenOver(art, backdrop);
}

QImage CalendarChosenDay(int width, int height, const QColor& backdrop) {
    QImage art = NewCanvas(width, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(SkinColours::Text(), 2));
    p.setBrush(Qt::NoBrush);
    // A two-pixel pen centred one pixel inside the edge covers exactly the outermost two pixels.
    p.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 3, 3);
    p.end();
    return FlattenOver(art, backdrop);
}

QImage CalendarArrow(int size, bool previous, const QColor& backdrop) {
    QImage art = NewCanvas(size, size);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(SkinColours::Text(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double half = size / 2.0;
    // For size 20 the reach is 3.6: the previous arrow has its tip at x 6.4, its tails at 13.6,
    // and spans y 2.8 to 17.2.
    const double reach = size * 0.18;
    const double tip = previous ? half - reach : half + reach;
    const double tail = previous ? half + reach : half - reach;
    p.drawPolyline(QPolygonF(
        {QPointF(tail, half - 2 * reach), QPointF(tip, half), QPointF(tail, half + 2 * reach)}));
    p.end();
    return FlattenOver(art, backdrop);
}
