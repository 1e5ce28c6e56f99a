/*
 * Turns smoothly painted art into opaque pictures in which magenta marks the cut-out pixels, and
 * saves them as bitmaps. Art starts on a transparent canvas, is painted by the caller and then
 * goes through one of two flattening functions: one blends soft edges into a known backdrop, the
 * other makes a hard cut. Both nudge painted magenta aside, so the cut-out colour stays
 * unambiguous.
 */
#include "art_kit.h"

#include <QFile>
#include <QFont>
#include <QPainter>

QImage NewCanvas(int width, int height) {
    QImage canvas(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this fill unpainted places would not count
    // as untouched.
    canvas.fill(Qt::transparent);
    return canvas;
}

namespace {

// One step darker in red and blue, too little to see but no longer equal to the cut-out colour.
QRgb NotMagenta(QRgb pixel) {
    if (qRed(pixel) == 255 && qGreen(pixel) == 0 && qBlue(pixel) == 255) {
        return qRgb(254, 0, 254);
    }
    return pixel;
}

}  // namespace

QImage FlattenOver(const QImage& art, const QColor& backdrop) {
    const QImage source = art.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_RGB32);
    const QRgb magenta = qRgb(255, 0, 255);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            if (alpha == 0) {
                line[x] = magenta;
                continue;
            }
            const auto mix = [alpha](int front, int back) {
                // Adding 127 rounds to the nearest value instead of down. Front 255 over back 21
                // at alpha 128 gives (32640 + 2667 + 127) / 255 = 138; at alpha 255 the front
                // comes out unchanged.
                return (front * alpha + back * (255 - alpha) + 127) / 255;
            };
            line[x] = NotMagenta(qRgb(mix(qRed(in[x]), backdrop.red()),
                                      mix(qGreen(in[x]), backdrop.green()),
                                      mix(qBlue(in[x]), backdrop.blue())));
        }
    }
    return out;
}

QImage FlattenHard(const QImage& art) {
    const QImage source = art.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // Alpha 127 is cut out, 128 is kept at full colour.
            line[x] = qAlpha(in[x]) >= 128
                          ? NotMagenta(qRgb(qRed(in[x]), qGreen(in[x]), qBlue(in[x])))
                          : qRgb(255, 0, 255);
        }
    }
    return out;
}

bool SaveBmp(const QImage& picture, const QString& path) {
    // Qt writes 32-bit images as 24-bit bitmaps without compression, the depth that the
    // window shapes of the skin are cut from.
    const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return opaque.save(&file, "BMP");
}

void UseFont(QPainter& painter, int pixelSize, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    font.setHintingPreference(QFont::PreferFullHinting);
    painter.setFont(font);
}

void DrawCentredText(QPainter& painter, const QRectF& box, const QString& text,
                     const QColor& colour) {
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}
