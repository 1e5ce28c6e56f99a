/*
 * Paints the buttons of the skin, each as four pictures for the normal, hover, click and disabled
 * states. A button function chooses an outline, four colour looks and a callback that draws the
 * icon or label; PaintStates runs the same callback once per look, and Paint flattens each result
 * over the backdrop. The position in the array is the only link between a look, its picture and
 * the file suffix used by WriteButton, so that order must stay the same throughout.
 */
#include "button_art.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "art_kit.h"

bool WriteButton(const QString& folder, const QString& name, const ButtonStates& states) {
    static const char* const kSuffix[4] = {"normal", "hover", "click", "disable"};
    bool ok = true;
    for (size_t n = 0; n < states.size(); ++n) {
        // The save stands before "&& ok" so that the remaining pictures are still written after
        // one fails. For the name "play" the first file is play_normal.bmp.
        ok = SaveBmp(states[n], QDir(folder).filePath(name + "_" + kSuffix[n] + ".bmp")) && ok;
    }
    return ok;
}

namespace {

// The half pixel inset puts the outline on pixel centres, so a pen one pixel wide stays inside the
// picture. A circle shape with unequal sides becomes an ellipse.
QPainterPath ShapePath(int width, int height, IconShape shape) {
    QPainterPath path;
    if (shape == IconShape::Circle) {
        path.addEllipse(QRectF(0.5, 0.5, width - 1.0, height - 1.0));
    } else {
        path.addRoundedRect(QRectF(0.5, 0.5, width - 1.0, height - 1.0), 7, 7);
    }
    return path;
}

struct Look {
    QColor fill;
    QColor ink;
    // Left transparent, no outline is drawn; only SegmentButton sets it.
    QColor border = Qt::transparent;
};

// Draws from back to front: fill, outline, then icon or label. Each state gets a new canvas and
// painter, so a font or pen set by the callback does not carry over. Pixels outside the shape stay
// untouched and become magenta.
QImage Paint(int width, int height, const QPainterPath& shape, const Look& look,
             const QColor& backdrop, const std::function<void(QPainter&, const QColor&)>& ink) {
    QImage art = NewCanvas(width, height);
    QPainter painter(&art);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillPath(shape, look.fill);
    if (look.border.alpha() != 0) {
        painter.setPen(QPen(look.border, 1.0));
        painter.drawPath(shape);
    }
    ink(painter, look.ink);
    // The painter has to let go of the canvas before its pixels are read.
    painter.end();
    return FlattenOver(art, backdrop);
}

ButtonStates PaintStates(int width, int height, const QPainterPath& shape,
                         const std::array<Look, 4>& looks, const QColor& backdrop,
                         const std::function<void(QPainter&, const QColor&)>& ink) {
    ButtonStates states;
    for (size_t n = 0; n < states.size(); ++n) {
        states[n] = Paint(width, height, shape, looks[n], backdrop, ink);
    }
    return states;
}

// Adds the same amount to each channel and stops at 255. The panel colour (28, 32, 38) raised by
// 18 gives (46, 50, 56).
QColor Lighter(const QColor& colour, int amount) {
    return QColor(std::min(255, colour.red() + amount), std::min(255, colour.green() + amount),
                  std::min(255, colour.blue() + amount));
}

}  // namespace

ButtonStates IconButton(int width, int height, Glyph glyph, const QColor& backdrop, IconShape shape,
                        double glyphSize) {
    const QPainterPath path = ShapePath(width, height, shape);
    // The normal look is filled with the backdrop itself, so the whole shape answers the mouse
    // and not only the strokes of the icon.
    const std::array<Look, 4> looks = {{
        {backdrop, QColor(0xC9, 0xCE, 0xD6)},
        {Lighter(backdrop, 18), SkinColours::Text()},
        {SkinColours::Accent(), QColor(Qt::white)},
        {backdrop, SkinColours::TextOff()},
    }};
    // Centres a square box: with a width of 40 and a glyph size of 18 it starts at (40 - 18) / 2 =
    // 11.
    const QRectF box((width - glyphSize) / 2.0, (height - glyphSize) / 2.0, glyphSize, glyphSize);
    return PaintStates(width, height, path, looks, backdrop,
                       [&](QPainter& p, const QColor& ink) { PaintGlyph(p, glyph, box, ink); });
}

ButtonStates CloseButton(int width, int height, const QColor& backdrop) {
    const QPainterPath path = ShapePath(width, height, IconShape::Rounded);
    // Differs from IconButton in its red hover and click fills.
    const std::array<Look, 4> looks = {{
        {backdrop, QColor(0xC9, 0xCE, 0xD6)},
        {QColor(0xE5, 0x48, 0x4D), QColor(Qt::white)},
        {QColor(0xB8, 0x32, 0x37), QColor(Qt::white)},
        {backdrop, SkinColours::TextOff()},
    }};
    const double size = 18;
    const QRectF box((width - size) / 2.0, (height - size) / 2.0, size, size);
    return PaintStates(width, height, path, looks, backdrop, [&](QPainter& p, const QColor& ink) {
        PaintGlyph(p, Glyph::Close, box, ink);
    });
}

ButtonStates AccentRoundButton(int size, Glyph glyph, const QColor& backdrop) {
    const QPainterPath path = ShapePath(size, size, IconShape::Circle);
    const std::array<Look, 4> looks = {{
        {SkinColours::Accent(), QColor(Qt::white)},
        {SkinColours::AccentHover(), QColor(Qt::white)},
        {SkinColours::AccentDown(), QColor(0xE0, 0xEC, 0xFF)},
        {QColor(0x30, 0x36, 0x3F), SkinColours::TextOff()},
    }};
    // The icon scales with the button: a size of 40 gives 22, starting 9 pixels in.
    const double glyphSize = size * 0.55;
    const QRectF box((size - glyphSize) / 2.0, (size - glyphSize) / 2.0, glyphSize, glyphSize);
    return PaintStates(size, size, path, looks, backdrop,
                       [&](QPainter& p, const QColor& ink) { PaintGlyph(p, glyph, box, ink); });
}

// The primary flag decides first; for a primary button onDark changes only the disabled look. The
// glyph may be null, which leaves the label alone in the centre.
ButtonStates TextButton(int width, int height, const QString& label, bool primary,
                        const QColor& backdrop, bool onDark, const Glyph* glyph) {
    const QPainterPath path = ShapePath(width, height, IconShape::Rounded);
    std::array<Look, 4> looks;
    if (primary) {
        looks = {{
            {SkinColours::Accent(), QColor(Qt::white)},
            {SkinColours::AccentHover(), QColor(Qt::white)},
            {SkinColours::AccentDown(), QColor(0xE0, 0xEC, 0xFF)},
            {onDark ? QColor(0x30, 0x36, 0x3F) : QColor(0xC3, 0xCA, 0xD3),
             onDark ? SkinColours::TextOff() : QColor(0xF2, 0xF4, 0xF7)},
        }};
    } else if (onDark) {
        looks = {{
            {QColor(0x2A, 0x30, 0x39), SkinColours::Text()},
            {QColor(0x34, 0x3B, 0x45), QColor(Qt::white)},
            {QColor(0x22, 0x27, 0x2E), SkinColours::Text()},
            {QColor(0x22, 0x27, 0x2E), SkinColours::TextOff()},
        }};
    } else {
        looks = {{
            {SkinColours::Secondary(), SkinColours::BodyText()},
            {SkinColours::SecondaryHover(), SkinColours::BodyText()},
            {SkinColours::SecondaryDown(), SkinColours::BodyText()},
            {QColor(0xE1, 0xE5, 0xEA), QColor(0xA0, 0xA8, 0xB3)},
        }};
    }
    return PaintStates(width, height, path, looks, backdrop, [&](QPainter& p, const QColor& ink) {
        // The font must be set before the metrics are taken from the painter, or the width would
        // belong to another font.
        UseFont(p, 13, true);
        const QFontMetricsF metrics(p.font());
        const double textWidth = metrics.horizontalAdvance(label);
        const double glyphSize = 18;
        const double gap = glyph != nullptr ? glyphSize + 6 : 0;
        // Centres icon, gap and label as one group. At a width of 120 with a label 60 wide and an
        // icon, the gap is 24, left is 18 and the label starts at 42, which leaves 18 on the right
        // too.
        const double left = (width - textWidth - gap) / 2.0;
        if (glyph != nullptr) {
            PaintGlyph(p, *glyph, QRectF(left, (height - glyphSize) / 2.0, glyphSize, glyphSize),
                       ink);
        }
        p.setPen(ink);
        // The two spare pixels keep rounding from clipping the last letter; with left alignment
        // they do not shift the text.
        p.drawText(QRectF(left + gap, 0, textWidth + 2, height),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    });
}

ButtonStates TabButton(int width, int height, const QString& label, Glyph glyph,
                       const QColor& backdrop) {
    QPainterPath path;
    // A full rectangle without the half pixel inset, so the fill reaches the picture's edges and
    // no corner is cut out.
    path.addRect(QRectF(0, 0, width, height));
    const std::array<Look, 4> looks = {{
        {backdrop, SkinColours::TextDim()},
        {Lighter(backdrop, 10), SkinColours::Text()},
        {Lighter(backdrop, 10), QColor(Qt::white)},
        {backdrop, SkinColours::TextOff()},
    }};
    ButtonStates states =
        PaintStates(width, height, path, looks, backdrop, [&](QPainter& p, const QColor& ink) {
            UseFont(p, 13, true);
            const QFontMetricsF metrics(p.font());
            const double glyphSize = 18;
            const double textWidth = metrics.horizontalAdvance(label);
            const double left = (width - textWidth - glyphSize - 8) / 2.0;
            PaintGlyph(p, glyph, QRectF(left, (height - glyphSize) / 2.0, glyphSize, glyphSize),
                       ink);
            p.setPen(ink);
            p.drawText(QRectF(left + glyphSize + 8, 0, textWidth + 2, height),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        });
    // The checked tab carries an accent bar along its bottom edge.
    QPainter bar(&states[2]);
    // Drawn on the finished picture, after flattening, and only for the third state. At a height
    // of 40 it covers rows 37 to 39.
    bar.fillRect(QRect(0, height - 3, width, 3), SkinColours::Accent());
    return states;
}

ButtonStates SegmentButton(int width, int height, const QString& label, bool left,
                           const QColor& backdrop) {
    // Rounded on the outer side only, so the two halves meet in a straight seam.
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0.5, 0.5, width - 1.0, height - 1.0), 7, 7);
    QPainterPath square;
    // Covers the inner half to square off its corners. For a width of 100 the left button gets x
    // 50 to 99.5 and the right one 0.5 to 50.5.
    square.addRect(left ? QRectF(width / 2.0, 0.5, width / 2.0 - 0.5, height - 1.0)
                        : QRectF(0.5, 0.5, width / 2.0, height - 1.0));
    // Uniting the two gives a single outline; drawn separately, their borders would cross the
    // middle of the button.
    const QPainterPath path = rounded.united(square);
    // In the click look the border has the fill's colour, so the chosen half appears as one solid
    // area.
    const std::array<Look, 4> looks = {{
        {SkinColours::Card(), SkinColours::BodyText(), SkinColours::CardLine()},
        {QColor(0xE3, 0xE8, 0xEF), SkinColours::BodyText(), SkinColours::CardLine()},
        {SkinColours::Accent(), QColor(Qt::white), SkinColours::Accent()},
        {QColor(0xE6, 0xE9, 0xED), QColor(0xA0, 0xA8, 0xB3), SkinColours::CardLine()},
    }};
    return PaintStates(width, height, path, looks, backdrop, [&](QPainter& p, const QColor& ink) {
        UseFont(p, 13, true);
        DrawCentredText(p, QRectF(0, 0, width, height), label, ink);
    });
}
