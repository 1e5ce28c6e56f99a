/*
 * Draws the skin's icons and the application's mark as vector shapes, so one design serves boxes
 * of different sizes. PaintGlyph maps a 24-unit grid onto the caller's box, sets one round-capped
 * pen and then runs the case for the glyph, which strokes outlines with that pen or fills paths in
 * the same colour. The helpers rely on that set-up: their coordinates are grid units, and
 * CircularArrow draws with whatever pen is current. PaintAppMark works the same way on a 64-unit
 * grid but brings its own colours. Both save the painter first and restore it last, so a caller's
 * pen, font and transform survive.
 */
#include "glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "art_kit.h"

namespace {

// Joins the points in the given order and closes the outline, so a stroke gets a proper join at
// the first corner instead of two loose ends. An empty list gives an empty path.
QPainterPath Polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath RoundedTriangle(std::initializer_list<QPointF> points) {
    // Soft corners read better at small sizes than sharp ones.
    QPainterPath path = Polygon(points);
    // The stroke is centred on the outline, so a width of 2 adds one unit all round: the Play
    // triangle, given from x 8 to 19, comes out from 7 to 20. Leave room for this when placing
    // points.
    QPainterPathStroker stroker;
    stroker.setWidth(2.0);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The two shapes are united, not just added to one path, because a path's default odd-even
    // rule would leave the area where stroke and triangle overlap unfilled.
    return path.united(stroker.createStroke(path));
}

void CircularArrow(QPainter& p, bool clockwise) {
    // A ring open at the top, its arrow head at the top pointing the way it turns, around the
    // figure "10".
    const QRectF circle(3.5, 3.5, 17, 17);
    QPainterPath ring;
    // Moves to the top of the circle first; without it arcTo would draw a line from the path's
    // origin to the start of the arc.
    ring.arcMoveTo(circle, 90);
    // Qt counts angles anticlockwise from three o'clock. The clockwise ring therefore starts at 90
    // and sweeps 300 to end at 30, leaving its gap at the upper right, just ahead of the arrow
    // head. The other ring ends at 150 and has its gap at the upper left.
    ring.arcTo(circle, 90, clockwise ? 300 : -300);
    p.drawPath(ring);
    const QPointF tip(12, 3.5);
    // The two strokes of the head trail behind the tip: to the left for the clockwise arrow, which
    // so points right, and to the right for the other. The tip is the circle's topmost point, 12
    // across and 3.5 down.
    const double back = clockwise ? -3.2 : 3.2;
    p.drawLine(tip, tip + QPointF(back, -2.8));
    p.drawLine(tip, tip + QPointF(back, 2.8));
    QFont font(QStringLiteral("DejaVu Sans"));
    // The size is in grid units, since the painter is already scaled: in a 48-pixel box the figure
    // is 16 pixels high. The font set here lasts until PaintGlyph restores the painter.
    font.setPixelSize(8);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.drawText(QRectF(4, 7.5, 16, 10), Qt::AlignCenter, QStringLiteral("10"));
}

}  // namespace

// The grid is stretched to the box in each direction separately, so a box that is not square
// distorts the glyph and its line widths. Strokes reach half the pen's width beyond their
// coordinates, which is why the designs keep clear of the grid's edge.
void PaintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The move comes before the scaling so that it counts in the caller's units; the other way
    // round, the box's position would be scaled too.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    // The width scales with the glyph: in a 20-pixel box the line is about 1.7 pixels wide.
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // fillPath uses neither the painter's pen nor its brush, so fills work with the empty brush
    // set above and get no outline.
    auto fill = [&](const QPainterPath& path) { painter.fillPath(path, colour); };
    // Cases leave by break, not return, so that the restore at the end is reached. A new Glyph
    // value needs a case here, or nothing is drawn for it.
    switch (glyph) {
        case Glyph::Play:
            fill(RoundedTriangle({{8, 5.5}, {19, 12}, {8, 18.5}}));
            break;
        case Glyph::Pause:
            fill([] {
                QPainterPath path;
                path.addRoundedRect(QRectF(6.5, 5, 4, 14), 1, 1);
                path.addRoundedRect(QRectF(13.5, 5, 4, 14), 1, 1);
                return path;
            }());
            break;
        case Glyph::Stop:
            fill([] {
                QPainterPath path;
                path.addRoundedRect(QRectF(6.5, 6.5, 11, 11), 1.5, 1.5);
                return path;
            }());
            break;
        case Glyph::PrevFile:
            // The file glyphs are filled and the step glyphs outlined, which tells them apart.
            // Each pair is mirrored about x 12: the points at 18 and 9.5 here are at 6 and 14.5 in
            // NextFile. Change both together.
            fill(RoundedTriangle({{18, 6.5}, {9.5, 12}, {18, 17.5}}));
            painter.drawLine(QPointF(6.5, 6), QPointF(6.5, 18));
            break;
        case Glyph::NextFile:
            fill(RoundedTriangle({{6, 6.5}, {14.5, 12}, {6, 17.5}}));
            painter.drawLine(QPointF(17.5, 6), QPointF(17.5, 18));
            break;
        case Glyph::StepBack:
            painter.drawPath(Polygon({{15, 7}, {7.5, 12}, {15, 17}}));
            painter.drawLine(QPointF(18.5, 7), QPointF(18.5, 17));
            break;
        case Glyph::StepForward:
            painter.drawPath(Polygon({{9, 7}, {16.5, 12}, {9, 17}}));
            painter.drawLine(QPointF(5.5, 7), QPointF(5.5, 17));
            break;
        case Glyph::Back10:
            CircularArrow(painter, false);
            break;
        case Glyph::Forward10:
            CircularArrow(painter, true);
            break;
        case Glyph::Folder: {
            QPainterPath path;
            path.moveTo(3.5, 7);
            // Each rounded corner is a quadratic curve with the square corner as its control
            // point, here 3.5, 5, starting and ending two units away from it.
            path.quadTo(3.5, 5, 5.5, 5);
            path.lineTo(9.5, 5);
            path.lineTo(11.5, 7.5);
            path.lineTo(18.5, 7.5);
            path.quadTo(20.5, 7.5, 20.5, 9.5);
            path.lineTo(20.5, 17);
            path.quadTo(20.5, 19, 18.5, 19);
            path.lineTo(5.5, 19);
            path.quadTo(3.5, 19, 3.5, 17);
            path.closeSubpath();
            painter.drawPath(path);
            painter.drawLine(QPointF(3.5, 10.5), QPointF(20.5, 10.5));
            break;
        }
        case Glyph::Camera: {
            QPainterPath body;
            body.addRoundedRect(QRectF(3, 7.5, 18, 12), 2.5, 2.5);
            painter.drawPath(body);
            // The hump's base lies on the body's top edge at y 7.5, so the two strokes merge into
            // one line.
            painter.drawPath(Polygon({{8.5, 7.5}, {10, 4.8}, {14, 4.8}, {15.5, 7.5}}));
            painter.drawEllipse(QPointF(12, 13.5), 3.4, 3.4);
            fill([] {
                QPainterPath dot;
                dot.addEllipse(QPointF(17.6, 10.3), 0.9, 0.9);
                return dot;
            }());
            break;
        }
        case Glyph::Report: {
            QPainterPath sheet;
            sheet.moveTo(6, 3.5);
            sheet.lineTo(14, 3.5);
            sheet.lineTo(18.5, 8);
            sheet.lineTo(18.5, 20.5);
            sheet.lineTo(6, 20.5);
            sheet.closeSubpath();
            painter.drawPath(sheet);
            painter.drawPolyline(QPolygonF({{13.5, 3.8}, {13.5, 8.5}, {18.2, 8.5}}));
            painter.drawLine(QPointF(9, 12.5), QPointF(15.5, 12.5));
            painter.drawLine(QPointF(9, 16), QPointF(15.5, 16));
            break;
        }
        case Glyph::Gear: {
            QPainterPath gear;
            const int teeth = 8;
            // Sixteen steps of 22.5 degrees, even ones on the outer radius as teeth and odd ones
            // on the inner radius as gaps. Starting half a step back, at -11.25 degrees, centres
            // the first tooth on the horizontal.
            for (int i = 0; i < teeth * 2; ++i) {
                const double angle = M_PI * 2 * i / (teeth * 2) - M_PI / (teeth * 2);
                const double next = M_PI * 2 * (i + 1) / (teeth * 2) - M_PI / (teeth * 2);
                const double radius = (i % 2 == 0) ? 9.0 : 7.0;
                const QPointF a(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
                const QPointF b(12 + radius * std::cos(next), 12 + radius * std::sin(next));
                if (i == 0) {
                    gear.moveTo(a);
                } else {
                    // This point has the angle of the previous step's end but the other radius, so
                    // the line to it is the side of a tooth. Closing the path draws the last side.
                    gear.lineTo(a);
                }
                gear.lineTo(b);
            }
            gear.closeSubpath();
            QPen thin = pen;
            // A copy of the pen is thinned, to keep the narrow gaps between the teeth open.
            thin.setWidthF(1.8);
            painter.setPen(thin);
            painter.drawPath(gear);
            painter.drawEllipse(QPointF(12, 12), 3, 3);
            break;
        }
        case Glyph::SdCard: {
            QPainterPath card;
            card.moveTo(9, 3.5);
            card.lineTo(17, 3.5);
            card.quadTo(19, 3.5, 19, 5.5);
            card.lineTo(19, 18.5);
            card.quadTo(19, 20.5, 17, 20.5);
            card.lineTo(7, 20.5);
            card.quadTo(5, 20.5, 5, 18.5);
            card.lineTo(5, 7.5);
            // Closing the path from 5, 7.5 back to 9, 3.5 draws the card's cut corner.
            card.closeSubpath();
            painter.drawPath(card);
            QPen thin = pen;
            // The contacts are three units apart, so a 1.5 pen leaves gaps as wide as the lines.
            // The outline is already drawn with the full pen.
            thin.setWidthF(1.5);
            painter.setPen(thin);
            painter.drawLine(QPointF(10, 6.5), QPointF(10, 9));
            painter.drawLine(QPointF(13, 6.5), QPointF(13, 9));
            painter.drawLine(QPointF(16, 6.5), QPointF(16, 9));
            painter.drawLine(QPointF(8.5, 15), QPointF(15.5, 15));
            break;
        }
        case Glyph::Info:
            painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
            painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
            fill([] {
                QPainterPath dot;
                dot.addEllipse(QPointF(12, 7.7), 1.2, 1.2);
                return dot;
            }());
            break;
        case Glyph::Minimise:
            painter.drawLine(QPointF(6.5, 12.5), QPointF(17.5, 12.5));
            break;
        case Glyph::Close:
            painter.drawLine(QPointF(7, 7), QPointF(17, 17));
            painter.drawLine(QPointF(17, 7), QPointF(7, 17));
            break;
        case Glyph::List:
            for (double y : {7.0, 12.0, 17.0}) {
                painter.drawLine(QPointF(9.5, y), QPointF(19, y));
                fill([y] {
                    QPainterPath dot;
                    dot.addEllipse(QPointF(5.5, y), 1.3, 1.3);
                    return dot;
                }());
            }
            break;
        case Glyph::Pin: {
            QPainterPath pin;
            pin.moveTo(12, 21);
            pin.cubicTo(12, 21, 5, 14, 5, 9.5);
            // The arc starts at 5, 9.5, exactly where the curve before it ends, and runs over the
            // top to 19, 9.5. If the rectangle moves without the curves, arcTo bridges the
            // difference with a straight line.
            pin.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
            pin.cubicTo(19, 14, 12, 21, 12, 21);
            painter.drawPath(pin);
            painter.drawEllipse(QPointF(12, 9.5), 2.6, 2.6);
            break;
        }
        case Glyph::Expand:
            painter.drawPolyline(QPolygonF({{4.5, 9.5}, {4.5, 4.5}, {9.5, 4.5}}));
            painter.drawPolyline(QPolygonF({{14.5, 4.5}, {19.5, 4.5}, {19.5, 9.5}}));
            painter.drawPolyline(QPolygonF({{19.5, 14.5}, {19.5, 19.5}, {14.5, 19.5}}));
            painter.drawPolyline(QPolygonF({{9.5, 19.5}, {4.5, 19.5}, {4.5, 14.5}}));
            painter.drawLine(QPointF(5, 5), QPointF(10, 10));
            painter.drawLine(QPointF(19, 19), QPointF(14, 14));
            break;
        case Glyph::FullScreen:
            painter.drawPolyline(QPolygonF({{4.5, 9.5}, {4.5, 4.5}, {9.5, 4.5}}));
            painter.drawPolyline(QPolygonF({{14.5, 4.5}, {19.5, 4.5}, {19.5, 9.5}}));
            painter.drawPolyline(QPolygonF({{19.5, 14.5}, {19.5, 19.5}, {14.5, 19.5}}));
            painter.drawPolyline(QPolygonF({{9.5, 19.5}, {4.5, 19.5}, {4.5, 14.5}}));
            painter.drawRect(QRectF(8.5, 8.5, 7, 7));
            break;
        case Glyph::LeaveFullScreen:
            // The elbows sit at 9.5 and 14.5 instead of FullScreen's 4.5 and 19.5, which turns the
            // same four corners inwards.
            painter.drawPolyline(QPolygonF({{4.5, 9.5}, {9.5, 9.5}, {9.5, 4.5}}));
            painter.drawPolyline(QPolygonF({{14.5, 4.5}, {14.5, 9.5}, {19.5, 9.5}}));
            painter.drawPolyline(QPolygonF({{19.5, 14.5}, {14.5, 14.5}, {14.5, 19.5}}));
            painter.drawPolyline(QPolygonF({{9.5, 19.5}, {9.5, 14.5}, {4.5, 14.5}}));
            break;
        case Glyph::Trash: {
            painter.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
            painter.drawPolyline(QPolygonF({{9.5, 6.5}, {9.5, 4}, {14.5, 4}, {14.5, 6.5}}));
            QPainterPath can;
            can.moveTo(6.5, 6.5);
            can.lineTo(7.5, 20);
            can.lineTo(16.5, 20);
            can.lineTo(17.5, 6.5);
            // The can is left open at the top, where the lid's line at y 6.5 already closes it.
            painter.drawPath(can);
            painter.drawLine(QPointF(10.3, 10), QPointF(10.5, 16.5));
            painter.drawLine(QPointF(13.7, 10), QPointF(13.5, 16.5));
            break;
        }
        case Glyph::Film: {
            QPainterPath body;
            body.addRoundedRect(QRectF(2.5, 6.5, 13.5, 11), 2, 2);
            painter.drawPath(body);
            // The lens shares the body's right edge: 2.5 plus the width of 13.5 is 16.
            painter.drawPath(Polygon({{16, 10.5}, {21.5, 7.5}, {21.5, 16.5}, {16, 13.5}}));
            break;
        }
        case Glyph::Clip: {
            QPainterPath strip;
            strip.addRoundedRect(QRectF(5.5, 5, 13, 14), 1.5, 1.5);
            painter.drawPath(strip);
            for (const double y : {8.0, 12.0, 16.0}) {
                // Practically a point: the pen's round caps turn it into a dot two units across.
                // With flat caps it would all but vanish.
                painter.drawLine(QPointF(8, y), QPointF(8, y + 0.01));
                painter.drawLine(QPointF(16, y), QPointF(16, y + 0.01));
            }
            // The in and out brackets around it.
            painter.drawPolyline(QPolygonF({{3.5, 3}, {1.5, 3}, {1.5, 21}, {3.5, 21}}));
            painter.drawPolyline(QPolygonF({{20.5, 3}, {22.5, 3}, {22.5, 21}, {20.5, 21}}));
            break;
        }
        case Glyph::Picture: {
            QPainterPath frame;
            frame.addRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
            painter.drawPath(frame);
            painter.drawPolyline(
                QPolygonF({{5, 17}, {10, 11.5}, {13.5, 15}, {16, 12.5}, {19.5, 16.5}}));
            painter.drawEllipse(QPointF(16.5, 8.8), 1.4, 1.4);
            break;
        }
        case Glyph::Import: {
            // The card's cut corner above, the arrow out of it, the archive's open tray below.
            painter.drawPolyline(QPolygonF({{8, 9}, {8, 4.5}, {10.5, 2.5}, {16, 2.5}, {16, 9}}));
            painter.drawLine(QPointF(12, 6.5), QPointF(12, 16));
            painter.drawPolyline(QPolygonF({{8.5, 12.5}, {12, 16}, {15.5, 12.5}}));
            painter.drawPolyline(QPolygonF({{3.5, 14.5}, {3.5, 20.5}, {20.5, 20.5}, {20.5, 14.5}}));
            break;
        }
        case Glyph::Lock: {
            QPainterPath body;
            body.addRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
            painter.drawPath(body);
            QPainterPath shackle;
            shackle.moveTo(8, 10.5);
            shackle.lineTo(8, 7.5);
            // As in the pin, the half circle begins where the straight side ends, at 8, 7.5, and
            // comes down at 16, 7.5.
            shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
            shackle.lineTo(16, 10.5);
            painter.drawPath(shackle);
            painter.drawLine(QPointF(12, 14.5), QPointF(12, 16.5));
            break;
        }
        case Glyph::Key:
            painter.drawEllipse(QPointF(8, 12), 4, 4);
            painter.drawLine(QPointF(12, 12), QPointF(20.5, 12));
            painter.drawLine(QPointF(17.5, 12), QPointF(17.5, 15.5));
            painter.drawLine(QPointF(20.5, 12), QPointF(20.5, 15));
            break;
        case Glyph::Search:
            painter.drawEllipse(QPointF(10.5, 10.5), 6, 6);
            // The ring's edge on the diagonal is at about 14.7, so the handle's round cap at 15
            // overlaps it and no gap shows.
            painter.drawLine(QPointF(15, 15), QPointF(20, 20));
            break;
        case Glyph::Filter:
            painter.drawPath(
                Polygon({{4, 5.5}, {20, 5.5}, {14, 12.5}, {14, 19}, {10, 17}, {10, 12.5}}));
            break;
        case Glyph::Sliders:
            // Each knob at another place, so the lines read as sliders set to values.
            for (const QPointF& knob : {QPointF(15, 6.5), QPointF(8.5, 12), QPointF(13, 17.5)}) {
                painter.drawLine(QPointF(4, knob.y()), QPointF(20, knob.y()));
                fill([knob] {
                    QPainterPath dot;
                    dot.addEllipse(knob, 2.4, 2.4);
                    return dot;
                }());
            }
            break;
        case Glyph::Route: {
            // A drive from one point to another along a winding road.
            QPainterPath road;
            road.moveTo(6, 18);
            // The control points lie straight above the start and straight below the end, so the
            // road leaves and arrives vertically. Both ends lie inside the circles drawn next,
            // which keeps road and circles joined.
            road.cubicTo(6, 12, 18, 13, 18, 8);
            painter.drawPath(road);
            painter.drawEllipse(QPointF(6, 18.5), 2.4, 2.4);
            painter.drawEllipse(QPointF(18, 6.5), 2.4, 2.4);
            break;
        }
        case Glyph::Calendar:
            // A month's sheet with its two rings and a lit day.
            painter.drawRoundedRect(QRectF(4, 5.5, 16, 14.5), 2, 2);
            painter.drawLine(QPointF(4, 9.5), QPointF(20, 9.5));
            painter.drawLine(QPointF(8.5, 3), QPointF(8.5, 7));
            painter.drawLine(QPointF(15.5, 3), QPointF(15.5, 7));
            fill([] {
                QPainterPath day;
                day.addRect(QRectF(13, 13, 4, 4));
                return day;
            }());
            break;
    }
    painter.restore();
}

// The parts are painted from back to front, each covering the middle of the one before, so their
// order matters. As with the glyphs, a box that is not square stretches the mark.
void PaintAppMark(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 64.0, box.height() / 64.0);
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x2A, 0x31, 0x3B));
    tile.setColorAt(1, QColor(0x12, 0x15, 0x19));
    QPainterPath shape;
    // The margin of two units holds the outline, whose 1.5 pen reaches 0.75 beyond the tile.
    shape.addRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    painter.fillPath(shape, tile);
    painter.setPen(QPen(QColor(0x3A, 0x42, 0x4E), 1.5));
    painter.drawPath(shape);
    // The lens: an accent ring around a dark glass with a highlight.
    QRadialGradient glass(QPointF(30, 30), 16);
    // The gradient's centre lies up and left of the lens's, which puts the brighter glass near the
    // highlight. The farthest rim of the glass is about 14.6 units from it, inside the radius of
    // 16, so the end colour is not quite reached.
    glass.setColorAt(0, QColor(0x1E, 0x3C, 0x66));
    glass.setColorAt(1, QColor(0x05, 0x08, 0x0C));
    painter.setPen(Qt::NoPen);
    painter.setBrush(SkinColours::Accent());
    // Radii of 19, 15 and 11 about one centre leave an accent ring and a dark ring, each four
    // units wide, around the glass.
    painter.drawEllipse(QPointF(32, 33), 19, 19);
    painter.setBrush(QColor(0x0B, 0x0E, 0x12));
    painter.drawEllipse(QPointF(32, 33), 15, 15);
    painter.setBrush(glass);
    painter.drawEllipse(QPointF(32, 33), 11, 11);
    // Partly transparent, so the glass tints the highlight.
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawEllipse(QPointF(27.5, 28.5), 3.2, 3.2);
    // The recording light.
    painter.setBrush(QColor(0xFF, 0x45, 0x3A));
    painter.drawEllipse(QPointF(50, 13), 4.5, 4.5);
    painter.restore();
}
