/*
 * Turns the bytes of a BMP file into a BmpPicture and derives from it the shape left when one
 * colour is transparent. The read functions share ParseBmp, which clears the output, runs its
 * checks in file order and writes fields only once they have all passed, so a refused file leaves
 * an empty picture. Decoding fills two parallel arrays, colours for drawing and comparison values.
 * BmpTransparentKey puts a colour into the form of those comparison values, and BmpOpaqueRuns
 * scans them against that key, so it needs a fully decoded picture, not one from ReadBmpHeader.
 */
#include "skin/bmp_file.h"

#include <bit>
#include <cstdio>
#include <memory>

#include "foundation/regular_file.h"

namespace {

// BMP fields are little-endian and may lie at odd addresses, so the values are joined byte by
// byte, whatever the host's alignment and byte order.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// The 8-bit value of one colour channel of a packed pixel.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    uint32_t value = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits: a 10-bit value of 1023 becomes 255.
    if (bits >= 8) {
        return value >> (bits - 8);
    }
    // Widen by repeating the top bits, so full intensity stays full.
    uint32_t wide = value << (8 - bits);
    // For a 5-bit channel, 31 becomes 248 and then 248 | 7 = 255, while 16 becomes 128 | 4 = 132.
    wide |= wide >> bits;
    return wide & 0xFFu;
}

// The reverse of Channel: fits an 8-bit intensity into the mask's width and position, dropping low
// bits that have no room. With mask 0x7C00, 200 becomes 200 >> 3 = 25, and 25 << 10 gives 0x6400.
uint32_t Pack(uint32_t colour8, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t value = bits >= 8 ? colour8 << (bits - 8) : colour8 >> (8 - bits);
    return (value << shift) & mask;
}

// Checks the file image as a whole and fills in the header fields; the pixels only when
// `decode` asks for them (nothing past the header checks can fail).
bool ParseBmp(const uint8_t* data, size_t size, BmpPicture& out, bool decode) {
    out = BmpPicture{};
    // 26 bytes cover the file header and the smallest info header. This must come before the reads
    // below, and it also keeps size - 14 from wrapping.
    if (data == nullptr || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const uint32_t offBits = U32(data + 10);
    const uint8_t* info = data + 14;
    const uint32_t infoSize = U32(info);
    if (infoSize < 12 || infoSize > size - 14) {
        return false;
    }
    int64_t width = 0;
    int64_t height = 0;
    uint32_t depth = 0;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    size_t paletteEntrySize = 4;
    uint32_t masks[3] = {0, 0, 0};
    size_t afterHeader = 14 + infoSize;
    // The 12-byte header has 16-bit unsigned dimensions, so it is always bottom-up, and its
    // palette entries take three bytes instead of four.
    if (infoSize == 12) {
        width = U16(info + 4);
        height = U16(info + 6);
        depth = U16(info + 10);
        paletteEntrySize = 3;
    } else {
        if (infoSize < 40) {
            return false;
        }
        width = I32(info + 4);
        height = I32(info + 8);
        depth = U16(info + 14);
        compression = U32(info + 16);
        coloursUsed = U32(info + 32);
        if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
            // Masks follow a plain header, or are part of a larger one.
            if (infoSize >= 52) {
                masks[0] = U32(info + 40);
                masks[1] = U32(info + 44);
                masks[2] = U32(info + 48);
            } else {
                const size_t maskBytes = compression == kBiAlphaBitfields ? 16 : 12;
                // The masks lie beyond the range checked so far, so they need a length check of
                // their own. Moving afterHeader past them makes the palette start at the right
                // place.
                if (size < afterHeader + maskBytes) {
                    return false;
                }
                masks[0] = U32(data + afterHeader);
                masks[1] = U32(data + afterHeader + 4);
                masks[2] = U32(data + afterHeader + 8);
                afterHeader += maskBytes;
            }
        } else if (compression != kBiRgb) {
            return false;
        }
    }
    // A negative height marks rows stored top first. The 64-bit type lets even the lowest 32-bit
    // value be negated without overflow; the limits below then refuse it.
    const bool topDown = height < 0;
    if (topDown) {
        height = -height;
    }
    // The extent checks come first, so the product stays at or below 2^28. The pixel limit is
    // separate: 16384 x 16384 passes both extent checks but exceeds 2^25 pixels.
    if (width <= 0 || height <= 0 || width > kBmpMaxExtent || height > kBmpMaxExtent ||
        width * height > kBmpMaxPixels) {
        return false;
    }
    const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    switch (depth) {
        case 1:
        case 4:
        case 8:
            if (bitfields) {
                return false;
            }
            break;
        case 16:
            if (!bitfields) {
                // Without bit fields, a 16-bit pixel is 5-5-5 with the top bit unused.
                masks[0] = 0x7C00;
                masks[1] = 0x03E0;
                masks[2] = 0x001F;
            }
            break;
        case 24:
            if (bitfields) {
                return false;
            }
            break;
        case 32:
            if (!bitfields) {
                masks[0] = 0x00FF0000;
                masks[1] = 0x0000FF00;
                masks[2] = 0x000000FF;
            }
            break;
        default:
            return false;
    }

    std::vector<uint32_t> palette;
    if (depth <= 8) {
        // Zero means the full palette for the depth, such as 16 entries at 4 bits. A larger stated
        // count is capped at 256, and a smaller one leaves some indices without an entry.
        uint32_t entries = coloursUsed != 0 ? coloursUsed : (1u << depth);
        if (entries > 256) {
            entries = 256;
        }
        if (afterHeader + static_cast<size_t>(entries) * paletteEntrySize > size) {
            return false;
        }
        palette.resize(entries);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* entry = data + afterHeader + i * paletteEntrySize;
            // Entries are stored blue, green, red; a fourth byte, if there is one, is ignored.
            palette[i] = (static_cast<uint32_t>(entry[2]) << 16) |
                         (static_cast<uint32_t>(entry[1]) << 8) | entry[0];
        }
    }

    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits need 120 bits: (120 +
    // 31) / 32 = 4 words, so 16 bytes.
    const size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
    const size_t pixelBytes = stride * static_cast<size_t>(height);
    // The order matters: offBits > size is ruled out before the subtraction, which would otherwise
    // wrap round to a huge value. Once this passes, each row read below lies inside the data.
    if (offBits < 14 + infoSize || offBits > size || size - offBits < pixelBytes) {
        return false;
    }
    const uint8_t* pixels = data + offBits;

    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.depth = static_cast<int32_t>(depth);
    if (depth == 16) {
        out.redMask = masks[0];
        out.greenMask = masks[1];
        out.blueMask = masks[2];
    }
    if (!decode) {
        return true;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    out.rgb.resize(count);
    out.raw.resize(count);
    for (int64_t y = 0; y < height; ++y) {
        // The output is top row first, so a bottom-up file is read from its last stored row
        // backwards.
        const uint8_t* row = pixels + stride * static_cast<size_t>(topDown ? y : height - 1 - y);
        uint32_t* rgbRow = out.rgb.data() + static_cast<size_t>(y * width);
        uint32_t* rawRow = out.raw.data() + static_cast<size_t>(y * width);
        for (int64_t x = 0; x < width; ++x) {
            uint32_t rgb = 0;
            uint32_t raw = 0;
            switch (depth) {
                case 1:
                case 4:
                case 8: {
                    const size_t bit = static_cast<size_t>(x) * depth;
                    const uint32_t byte = row[bit / 8];
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12:
                    // byte 1, shift 8 - 4 - 4 = 0, so the low half.
                    const uint32_t index = (byte >> (8 - depth - (bit % 8))) & ((1u << depth) - 1u);
                    // A short palette can leave the index without an entry; such pixels become
                    // black.
                    rgb = index < palette.size() ? palette[index] : 0;
                    raw = rgb;
                    break;
                }
                case 16: {
                    raw = U16(row + x * 2);
                    rgb = (Channel(raw, masks[0]) << 16) | (Channel(raw, masks[1]) << 8) |
                          Channel(raw, masks[2]);
                    break;
                }
                case 24: {
                    const uint8_t* p = row + x * 3;
                    rgb = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) |
                          p[0];
                    raw = rgb;
                    break;
                }
                case 32: {
                    // The raw value keeps the top byte, which the default masks leave out of rgb.
                    // Two pixels that draw alike can therefore compare as different.
                    raw = U32(row + x * 4);
                    rgb = (Channel(raw, masks[0]) << 16) | (Channel(raw, masks[1]) << 8) |
                          Channel(raw, masks[2]);
                    break;
                }
                default:
                    break;
            }
            rgbRow[x] = rgb;
            rawRow[x] = raw;
        }
    }
    return true;
}

}  // namespace

bool ReadBmp(const uint8_t* data, size_t size, BmpPicture& out) {
    return ParseBmp(data, size, out, true);
}

bool ReadBmpHeader(const uint8_t* data, size_t size, BmpPicture& out) {
    return ParseBmp(data, size, out, false);
}

bool ReadBmpFile(const std::string& path, BmpPicture& out) {
    out = BmpPicture{};
    const std::optional<std::vector<uint8_t>> bytes = ReadRegularFile(path, kBmpFileLimit);
    if (!bytes || bytes->empty()) {
        return false;
    }
    return ReadBmp(bytes->data(), bytes->size(), out);
}

// SkinColour holds red in its low byte, the opposite order to rgb. Pure red, 0x0000FF, gives
// 0xFF0000 at 8, 24 and 32 bits, and 0xF800 in a 5-6-5 picture. On false, `key` is left untouched.
bool BmpTransparentKey(const BmpPicture& picture, SkinColour colour, uint32_t& key) {
    const uint32_t red = colour & 0xFFu;
    const uint32_t green = (colour >> 8) & 0xFFu;
    const uint32_t blue = (colour >> 16) & 0xFFu;
    switch (picture.depth) {
        case 8:
        case 24:
        case 32:
            key = (red << 16) | (green << 8) | blue;
            return true;
        case 16:
            key = Pack(red, picture.redMask) | Pack(green, picture.greenMask) |
                  Pack(blue, picture.blueMask);
            return true;
        default:
            return false;
    }
}

std::vector<SkinRect> BmpOpaqueRuns(const BmpPicture& picture, SkinColour colour) {
    std::vector<SkinRect> runs;
    uint32_t key = 0;
    // An empty result can mean either a depth that is not compared or a picture made up wholly of
    // the key colour.
    if (!BmpTransparentKey(picture, colour, key)) {
        return runs;
    }
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint32_t* row = picture.raw.data() + static_cast<size_t>(y) * picture.width;
        int32_t x = 0;
        while (x < picture.width) {
            while (x < picture.width && row[x] == key) {
                ++x;
            }
            if (x >= picture.width) {
                break;
            }
            const int32_t start = x;
            while (x < picture.width && row[x] != key) {
                ++x;
            }
            // The right and bottom edges are exclusive. If only pixels 1, 2 and 4 of a row differ
            // from the key, its runs span 1 to 3 and 4 to 5.
            runs.push_back(SkinRect{start, y, x, y + 1});
        }
    }
    return runs;
}
