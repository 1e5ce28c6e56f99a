#include "skin/skin_bitmap.h"

#include <cstring>
#include <utility>

CSkinBitmap::CSkinBitmap(BmpPicture picture) {
    std::call_once(decoded_, [&] { Decode(std::move(picture)); });
}

CSkinBitmap::CSkinBitmap(std::vector<uint8_t> file, BmpPicture header)
    : picture_(std::move(header)), file_(std::move(file)) {}

void CSkinBitmap::Decode(BmpPicture picture) const {
    picture_ = std::move(picture);
    // The drawing copy is made in the decoded colours' own memory (only the opaque alpha byte
    // is added): a second buffer of the picture's size would be fresh memory to touch, which
    // for a window's background costs more than the decoding itself.
    auto* colours = new std::vector<uint32_t>(std::move(picture_.rgb));
    picture_.rgb = std::vector<uint32_t>();
    for (uint32_t& colour : *colours) {
        colour |= 0xFF000000u;
    }
    image_ = QImage(
        reinterpret_cast<const uchar*>(colours->data()), picture_.width, picture_.height,
        static_cast<qsizetype>(picture_.width) * 4, QImage::Format_RGB32,
        [](void* owned) { delete static_cast<std::vector<uint32_t>*>(owned); }, colours);
}

void CSkinBitmap::DecodeFile() const {
    std::call_once(decoded_, [this] {
        BmpPicture picture;
        // The header was accepted when the file was read, and nothing past it can fail.
        ReadBmp(file_.data(), file_.size(), picture);
        std::vector<uint8_t>().swap(file_);
        Decode(std::move(picture));
    });
}

const QImage& CSkinBitmap::Image() const {
    DecodeFile();
    return image_;
}

const BmpPicture& CSkinBitmap::Pixels() const {
    DecodeFile();
    return picture_;
}

CSkinBitmap::CSkinBitmap(const QImage& image) {
    std::call_once(decoded_, [] {});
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
