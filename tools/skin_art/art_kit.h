#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Colours of the default skin. The window backgrounds are drawn with these flat colours, and
// every control picture is flattened over the colour that lies under it in its window, so the
// smoothed edges of the pictures match the background exactly.
struct SkinColours {
    static QColor Base() { return QColor(0x15, 0x18, 0x1C); }
    static QColor TitleBar() { return QColor(0x0E, 0x10, 0x13); }
    static QColor Panel() { return QColor(0x1C, 0x20, 0x26); }
    static QColor PanelHover() { return QColor(0x26, 0x2B, 0x33); }
    static QColor Line() { return QColor(0x2A, 0x2F, 0x37); }
    static QColor Accent() { return QColor(0x2D, 0x8C, 0xFF); }
    static QColor AccentHover() { return QColor(0x52, 0xA2, 0xFF); }
    static QColor AccentDown() { return QColor(0x1C, 0x6A, 0xD0); }
    static QColor Text() { return QColor(0xE8, 0xEB, 0xEF); }
    static QColor TextDim() { return QColor(0x9A, 0xA3, 0xAF); }
    static QColor TextOff() { return QColor(0x4A, 0x51, 0x5C); }
    static QColor GraphBack() { return QColor(0x14, 0x14, 0x14); }
    static QColor Body() { return QColor(0xEC, 0xEF, 0xF3); }
    static QColor Card() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor CardLine() { return QColor(0xD3, 0xD9, 0xE1); }
    static QColor BodyText() { return QColor(0x1D, 0x22, 0x29); }
    static QColor Secondary() { return QColor(0xD6, 0xDB, 0xE2); }
    static QColor SecondaryHover() { return QColor(0xC8, 0xCF, 0xD8); }
    static QColor SecondaryDown() { return QColor(0xB4, 0xBC, 0xC7); }
    static QColor Magenta() { return QColor(255, 0, 255); }
};

// A transparent canvas to paint on with smoothing.
QImage NewCanvas(int width, int height);

// Flattens painted art for a 24-bit picture with magenta as its cut-out colour: untouched pixels
// become magenta, every painted pixel is blended over `backdrop` (the colour that lies under the
// picture in its window). A painted pixel never comes out as exact magenta.
QImage FlattenOver(const QImage& art, const QColor& backdrop);

// The same for a window's own outline, whose surroundings are unknown: pixels at least half
// covered keep their colour (unblended), the others are cut out.
QImage FlattenHard(const QImage& art);

// Writes a picture as an uncompressed 24-bit bitmap file; false when it cannot be written.
bool SaveBmp(const QImage& picture, const QString& path);

// Sets up the painter's font: the skin's sans face at a pixel size and weight.
void UseFont(QPainter& painter, int pixelSize, bool bold);

// Draws a text line centred in the box.
void DrawCentredText(QPainter& painter, const QRectF& box, const QString& text,
                     const QColor& colour);
