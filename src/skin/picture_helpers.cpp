/*
 * Turns bitmap files and widgets into skin bitmaps, and skin bitmaps into regions, masked images
 * or painted pixels. File loading goes through one function that yields null on failure, so
 * callers test its result before use. Skin colours hold red in the lowest byte, and a skin
 * rectangle's right and bottom lie one past its last pixel; the conversions at the end bridge both
 * to Qt's forms.
 */
#include "skin/picture_helpers.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QWidget>

#include "foundation/regular_file.h"

namespace {

std::string LocalPath(const QString& path) {
    QString local = path;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFile::encodeName(local).toStdString();
}

}  // namespace

SkinBitmapPtr LoadBitmapFile(const QString& path) {
    if (path.isEmpty()) {
        return nullptr;
    }
    // Refused as ReadBmpFile refuses it; the pixels are decoded when first needed.
    std::optional<std::vector<uint8_t>> file = ReadRegularFile(LocalPath(path), kBmpFileLimit);
    BmpPicture header;
    // The missing file is tested first because the other two tests look inside it. The parsed
    // header then moves into the bitmap along with the bytes.
    if (!file || file->empty() || !ReadBmpHeader(file->data(), file->size(), header)) {
        return nullptr;
    }
    return std::make_unique<CSkinBitmap>(std::move(*file), std::move(header));
}

QSize GetBitmapFileSize(const QString& path) {
    SkinBitmapPtr bitmap = LoadBitmapFile(path);
    return bitmap ? bitmap->Size() : QSize();
}

QRegion CreateRegionFromBitmap(const CSkinBitmap& bitmap, SkinColour transparent) {
    const std::vector<SkinRect> runs = BmpOpaqueRuns(bitmap.Pixels(), transparent);
    if (runs.empty()) {
        return QRegion();
    }
    // Rows with the same runs as the row above grow the band above instead of adding rows;
    // the result is already in the banded order a region is stored in.
    std::vector<QRect> rects;
    rects.reserve(runs.size());
    size_t bandStart = 0;  // first rectangle of the last band
    size_t i = 0;
    while (i < runs.size()) {
        size_t rowEnd = i;
        while (rowEnd < runs.size() && runs[rowEnd].top == runs[i].top) {
            ++rowEnd;
        }
        const size_t rowCount = rowEnd - i;
        bool sameAsBand = false;
        // A row can extend the last band only if it has as many runs and lies directly below it; a
        // gap of one row starts a new band. With runs 2..5 and 8..9 on rows 4 and 5, the result is
        // two rectangles of height 2, not four of height 1.
        if (!rects.empty() && rects.size() - bandStart == rowCount &&
            rects.back().bottom() + 1 == runs[i].top) {
            sameAsBand = true;
            for (size_t k = 0; k < rowCount; ++k) {
                const QRect& band = rects[bandStart + k];
                // QRect::right() is the last column inside, while a run's right is one past it,
                // hence the + 1.
                if (band.left() != runs[i + k].left || band.right() + 1 != runs[i + k].right) {
                    sameAsBand = false;
                    break;
                }
            }
        }
        if (sameAsBand) {
            for (size_t k = 0; k < rowCount; ++k) {
                rects[bandStart + k].setBottom(runs[i].top);
            }
        } else {
            bandStart = rects.size();
            for (size_t k = 0; k < rowCount; ++k) {
                const SkinRect& run = runs[i + k];
                rects.emplace_back(run.left, run.top, run.right - run.left, 1);
            }
        }
        i = rowEnd;
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

void DrawBitmap(QPainter& painter, const CSkinBitmap& bitmap, const QRect& rect) {
    const int width = std::min(rect.width(), bitmap.Width());
    const int height = std::min(rect.height(), bitmap.Height());
    if (width <= 0 || height <= 0) {
        return;
    }
    painter.drawImage(rect.topLeft(), bitmap.Image(), QRect(0, 0, width, height));
}

QImage MaskedImage(const CSkinBitmap& bitmap, SkinColour transparent) {
    // This format makes each pixel one 32-bit value, 0xAARRGGBB, which the loop below compares and
    // clears directly.
    QImage image = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    // A 16-bit picture leaves out the pixels that a shape cut by the same colour leaves out:
    // compared in the file's own form, which holds the colour with its low bits gone. Other
    // depths compare the drawn colour.
    const BmpPicture& pixels = bitmap.Pixels();
    uint32_t fileKey = 0;
    // The size checks keep the raw index within bounds: there must be exactly one file value for
    // each image pixel. If one check fails, the drawn colour is compared instead.
    const bool byFileValue =
        pixels.depth == 16 && BmpTransparentKey(pixels, transparent, fileKey) &&
        pixels.width == image.width() && pixels.height == image.height() &&
        pixels.raw.size() == static_cast<size_t>(image.width()) * image.height();
    // Swaps red and blue and sets full alpha to match an opaque image pixel: 0x00C08040 becomes
    // 0xFF4080C0.
    const uint32_t key = 0xFF000000u | ((transparent & 0xFFu) << 16) | (transparent & 0xFF00u) |
                         ((transparent >> 16) & 0xFFu);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* raw =
            byFileValue ? pixels.raw.data() + static_cast<size_t>(y) * image.width() : nullptr;
        for (int x = 0; x < image.width(); ++x) {
            if (raw != nullptr ? raw[x] == fileKey : line[x] == key) {
                // Zero clears the alpha together with the colour.
                line[x] = 0;
            }
        }
    }
    return image;
}

void DrawBitmapTransparent(QPainter& painter, const CSkinBitmap& bitmap, const QRect& rect,
                           SkinColour transparent) {
    const int width = std::min(rect.width(), bitmap.Width());
    const int height = std::min(rect.height(), bitmap.Height());
    if (width <= 0 || height <= 0) {
        return;
    }
    // The mask is built anew on each call, so for repeated drawing it pays to keep the result of
    // MaskedImage.
    painter.drawImage(rect.topLeft(), MaskedImage(bitmap, transparent), QRect(0, 0, width, height));
}

void DrawBitmapCentred(QPainter& painter, const CSkinBitmap& bitmap, const QRect& rect) {
    // A picture larger than the rectangle is not cut but hangs over on both sides: 15 pixels in a
    // width of 10 start 2 to the left and end 3 past the right edge.
    const int x = rect.left() + (rect.width() - bitmap.Width()) / 2;
    const int y = rect.top() + (rect.height() - bitmap.Height()) / 2;
    painter.drawImage(QPoint(x, y), bitmap.Image());
}

SkinBitmapPtr CaptureClientArea(QWidget* window) {
    if (window == nullptr || window->width() <= 0 || window->height() <= 0) {
        return nullptr;
    }
    window->repaint();
    const QPixmap pixmap = window->grab();
    if (pixmap.isNull()) {
        return nullptr;
    }
    return std::make_unique<CSkinBitmap>(pixmap.toImage());
}

QColor SkinColourToQColor(SkinColour colour) {
    return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                  static_cast<int>((colour >> 16) & 0xFFu));
}

QRect SkinRectToQRect(const SkinRect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

SkinRect QRectToSkinRect(const QRect& rect) {
    // Left plus width is used because QRect::right() would be one short: a width of 10 at 5 has
    // right() 14, but the skin rectangle needs 15.
    return SkinRect{rect.left(), rect.top(), rect.left() + rect.width(),
                    rect.top() + rect.height()};
}
