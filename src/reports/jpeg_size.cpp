#include "reports/jpeg_size.h"

#include <cstdint>

namespace {

unsigned Byte(std::string_view b, size_t at) {
    return static_cast<unsigned char>(b[at]);
}

bool IsFrameHeader(unsigned marker) {
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

}  // namespace

bool ReadJpegSize(std::string_view bytes, int& width, int& height) {
    if (bytes.size() < 4 || Byte(bytes, 0) != 0xff || Byte(bytes, 1) != 0xd8) {
        return false;
    }
    size_t at = 2;
    while (at < bytes.size()) {
        if (Byte(bytes, at) != 0xff) {
            return false;  // segments follow each other without gaps before the scan
        }
        while (at < bytes.size() && Byte(bytes, at) == 0xff) {
            ++at;  // fill bytes
        }
        if (at >= bytes.size()) {
            return false;
        }
        const unsigned marker = Byte(bytes, at++);
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue;  // markers without a segment
        }
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda || marker == 0x00) {
            return false;  // a second start, the end or the scan before any frame header
        }
        if (bytes.size() - at < 2) {
            return false;
        }
        const size_t length = (Byte(bytes, at) << 8) | Byte(bytes, at + 1);
        if (length < 2 || bytes.size() - at < length) {
            return false;
        }
        if (IsFrameHeader(marker)) {
            // precision, height, width, components
            if (length < 8) {
                return false;
            }
            const int h = int((Byte(bytes, at + 3) << 8) | Byte(bytes, at + 4));
            const int w = int((Byte(bytes, at + 5) << 8) | Byte(bytes, at + 6));
            if (w == 0 || h == 0) {
                return false;  // a height given later by a DNL marker: not worth following
            }
            width = w;
            height = h;
            return true;
        }
        at += length;
    }
    return false;
}
