/*
 * Paints the small pictures of the trip timeline. Each drawing function fills a new canvas, ends
 * its painter so that the image is free to be read, and returns the result of FlattenOver with the
 * given backdrop. The two colour functions turn a kind number into a colour.
 */
#include "timeline_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "art_kit.h"

namespace {

QColor SegmentColour(int kind) {
    switch (kind) {
        case 1:
            return QColor(0xFF, 0xD2, 0x3F);
        case 2:
            return QColor(0x3C, 0xC8, 0x6E);
        // Kind 0 and any unknown number take the accent colour.
        default:
            return SkinColours::Accent();
    }
}

QColor MarkerColour(int kind) {
    switch (kind) {
        case 0:
            return QColor(0xFF, 0x4D, 0x4D);
        case 1:
            return QColor(0xFF, 0xA5, 0x4D);
        case 2:
            return QColor(0xC7, 0x7D, 0xFF);
        // Kind 3 and any unknown number share the yellow of an event segment.
        default:
            return QColor(0xFF, 0xD2, 0x3F);
    }
}

}  // namespace

QImage TimelineBar(int height, const QColor& backdrop) {
    QImage art = NewCanvas(8, height);
    QPainter p(&art);
    p.fillRect(art.rect(), SkinColours::PanelHover());
    p.fillRect(QRect(0, height - 1, 8, 1), SkinColours::Line());
    p.end();
    return FlattenOver(art, backdrop);
}

QImage TimelineSegment(int kind, int height, const QColor& backdrop) {
    QImage art = NewCanvas(8, height);
    QPainter p(&art);
    const QColor colour = SegmentColour(kind);
    QLinearGradient shade(0, 0, 0, height);
    // Shades from 1.18 times the colour's brightness at the top to 1/1.25 of it at the bottom.
    shade.setColorAt(0, colour.lighter(118));
    shade.setColorAt(1, colour.darker(125));
    p.fillRect(art.rect(), shade);
    p.end();
    return FlattenOver(art, backdrop);
}

QImage TimelineMarker(int kind, const QColor& backdrop) {
    QImage art = NewCanvas(11, 9);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath down;
    down.moveTo(0.5, 0.5);
    down.lineTo(10.5, 0.5);
    // The tip lies at x 5.5, the middle of the 11-pixel canvas.
    down.lineTo(5.5, 8.5);
    down.closeSubpath();
    p.fillPath(down, MarkerColour(kind));
    p.end();
    return FlattenOver(art, backdrop);
}

QImage TimelineCursor(int height, const QColor& backdrop) {
    QImage art = NewCanvas(7, height);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The stem is centred on x 3.5, like the knob drawn over its top.
    p.fillRect(QRectF(2.5, 0, 2, height), SkinColours::Text());
    p.setBrush(SkinColours::Text());
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0.5, 0.5, 6, 6));
    p.end();
    return FlattenOver(art, backdrop);
}
