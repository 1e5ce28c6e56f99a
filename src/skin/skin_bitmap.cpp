#include "skin/skin_bitmap.h"

#include <cstring>
#include <utility>

CSkinBitmap::CSkinBitmap(BmpPicture picture) : picture_(std::move(picture)) {
    image_ = QImage(picture_.width, picture_.height, QImage::Format_RGB32);
    for (int y = 0; y < picture_.height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image_.scanLine(y));
        const uint32_t* source = picture_.rgb.data() + static_cast<size_t>(y) * picture_.width;
        for (int x = 0; x < picture_.width; ++x) {
            line[x] = 0xFF000000u | source[x];
        }
    }
    // The drawing copy is all that is needed of the colours from here on.
    picture_.rgb.clear();
    picture_.rgb.shrink_to_fit();
}

CSkinBitmap::CSkinBitmap(const QImage& image) {
    image_ = image.convertToFormat(QImage::Format_RGB32);
    picture_.width = image_.width();
    picture_.height = image_.height();
    picture_.depth = 32;
    picture_.raw.resize(static_cast<size_t>(picture_.width) * picture_.height);
    for (int y = 0; y < picture_.height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image_.constScanLine(y));
        for (int x = 0; x < picture_.width; ++x) {
            picture_.raw[static_cast<size_t>(y) * picture_.width + x] = line[x] & 0x00FFFFFFu;
        }
    }
}
