#pragma once

#include <QImage>
#include <memory>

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

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    QSize Size() const { return image_.size(); }
    int FileDepth() const { return picture_.depth; }
    const QImage& Image() const { return image_; }
    const BmpPicture& Pixels() const { return picture_; }

private:
    BmpPicture picture_;
    QImage image_;
};

using SkinBitmapPtr = std::unique_ptr<CSkinBitmap>;
