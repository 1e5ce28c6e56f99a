// Bitmap files of a skin folder: arbitrary bytes read as a BMP file, the header alone judged as
// the whole read judges it, and the shape cut out of what was read.
#include <cstddef>
#include <cstdint>

#include "skin/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BmpPicture picture;
    BmpPicture header;
    const bool read = ReadBmp(data, size, picture);
    // Pictures are decoded when first needed, on the word of the header alone.
    if (ReadBmpHeader(data, size, header) != read) {
        __builtin_trap();
    }
    if (!read) {
        return 0;
    }
    if (header.width != picture.width || header.height != picture.height ||
        header.depth != picture.depth || !header.rgb.empty() || !header.raw.empty()) {
        __builtin_trap();
    }
    if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height ||
        picture.raw.size() != picture.rgb.size()) {
        __builtin_trap();
    }
    for (SkinColour colour : {kSkinMagenta, SkinColour{0}}) {
        for (const SkinRect& run : BmpOpaqueRuns(picture, colour)) {
            if (run.left < 0 || run.right > picture.width || run.left >= run.right || run.top < 0 ||
                run.bottom > picture.height) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
