#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "skin/bmp_file.h"

// A picture loaded from a bitmap file: what is drawn (an RGB image at the file's own size)
// and what a shape is cut by (the pixel values at the file's own depth). Owned by whoever
// loaded it.
class CSkinBitmap {
public:
    // From a file read by hand, keeping its depth.
    explicit CSkinBitmap(BmpPicture picture);
    // From an image made in memory (a captured window); it counts as a 32-bit picture whose
    // words carry no alpha byte.
    explicit CSkinBitmap(const QImage& image);
    // From a whole file image whose header ReadBmpHeader accepted (`header`); its pixels are
    // decoded the first time they are drawn or cut. A window builds every picture its
    // description names, most of them (pressed, hovered, disabled states; the main window
    // behind the password window) long before they are shown, if ever.
    CSkinBitmap(std::vector<uint8_t> file, BmpPicture header);

    int Width() const { return picture_.width; }
    int Height() const { return picture_.height; }
    QSize Size() const { return QSize(picture_.width, picture_.height); }
    int FileDepth() const { return picture_.depth; }
    const QImage& Image() const;
    const BmpPicture& Pixels() const;

private:
    void Decode(BmpPicture picture) const;
    void DecodeFile() const;

    mutable BmpPicture picture_;
    mutable QImage image_;
    mutable std::vector<uint8_t> file_;  // until decoded
    mutable std::once_flag decoded_;
};

using SkinBitmapPtr = std::unique_ptr<CSkinBitmap>;
