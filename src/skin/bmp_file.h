#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skin/skin_values.h"

// A bitmap file read by hand: the pixels for drawing and, beside them, the values at the
// file's own colour depth that a window shape is cut by. The depth matters: an 8-bit picture
// is compared through its palette, a 16-bit one in its own 5-6-5 or 5-5-5 form, a 32-bit one
// by the whole pixel word.
struct BmpPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;       // bits per pixel of the file
    uint32_t redMask = 0;    // 16-bit pictures: where each colour sits in the word (5-6-5 or
    uint32_t greenMask = 0;  // 5-5-5, as the file says)
    uint32_t blueMask = 0;
    std::vector<uint32_t> rgb;  // top row first, 0x00RRGGBB per pixel, for drawing
    std::vector<uint32_t> raw;  // top row first, the comparison value per pixel (below)
};

// Pictures larger than this in either direction, or with more pixels in all, are refused.
inline constexpr int32_t kBmpMaxExtent = 16384;
inline constexpr int64_t kBmpMaxPixels = int64_t{1} << 25;
// Nothing a skin needs comes near this; a bigger file is not read into memory.
inline constexpr size_t kBmpFileLimit = size_t{1} << 28;

// Reads a BMP file image (file header included). False for anything that is not a complete,
// supported bitmap: uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel and bit-field 16 and
// 32 bits; RLE pictures are refused.
bool ReadBmp(const uint8_t* data, size_t size, BmpPicture& out);
bool ReadBmpFile(const std::string& path, BmpPicture& out);
// The same checks as ReadBmp and every field but the pixels (`rgb` and `raw` stay empty):
// ReadBmp accepts exactly the file images this accepts.
bool ReadBmpHeader(const uint8_t* data, size_t size, BmpPicture& out);

// The comparison value of `colour` at the picture's depth, and whether that depth is compared
// at all (1- and 4-bit pictures are not: every pixel counts as transparent there).
bool BmpTransparentKey(const BmpPicture& picture, SkinColour colour, uint32_t& key);

// The opaque runs of each row, top to bottom and left to right: every pixel that differs from
// `colour` belongs to a run. The union of the runs is the picture's shape.
std::vector<SkinRect> BmpOpaqueRuns(const BmpPicture& picture, SkinColour colour);
