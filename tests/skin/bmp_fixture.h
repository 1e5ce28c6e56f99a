/*
 * Builds uncompressed BMP files in memory from a per-pixel function, so tests can describe a
 * picture in one line of code. MakeBmp lays out the headers, then the bit masks or the palette,
 * then the padded rows, and WriteBmp saves those bytes under a path. BmpSpec carries the choices
 * for both. Its `pixel` function has to be set, and at 8 bits it runs twice for each pixel, once
 * for the palette and once for the rows, so it must give the same colour both times.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Writes small BMP files at a chosen depth for tests. `pixel(x, y)` gives 0x00RRGGBB with y = 0
// the top row; 8-bit pictures take their palette from the distinct colours used, and 32-bit
// ones carry `alpha` in their fourth byte.
struct BmpSpec {
    int width = 1;
    int height = 1;
    int depth = 24;          // 8, 16, 24 or 32
    bool sixteen565 = true;  // 16-bit: bit fields 5-6-5, otherwise plain 5-5-5
    bool topDown = false;
    uint8_t alpha = 0;
    std::function<uint32_t(int, int)> pixel;
};

// Low byte first, as BMP stores its numbers: 0x1234 goes out as 34 12. Higher bits are dropped by
// the cast.
inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

inline std::vector<uint8_t> MakeBmp(const BmpSpec& spec) {
    std::vector<uint32_t> palette;
    if (spec.depth == 8) {
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                const uint32_t c = spec.pixel(x, y);
                bool known = false;
                for (uint32_t p : palette) {
                    known = known || p == c;
                }
                if (!known) {
                    palette.push_back(c);
                }
            }
        }
    }
    const bool bitfields = spec.depth == 16 && spec.sixteen565;
    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    const uint32_t stride = ((spec.width * spec.depth + 31) / 32) * 4;
    // This is also written as the offset of the pixel data, so it must match what is pushed before
    // the rows: two colours at 8 bits give 14 + 40 + 8 = 62.
    const uint32_t headerBytes = 14 + 40 + (bitfields ? 12 : 0) + 4 * palette.size();
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, headerBytes + stride * spec.height);
    PutU32(out, 0);
    PutU32(out, headerBytes);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(spec.width));
    // A negative height tells readers that the top row comes first.
    PutU32(out, static_cast<uint32_t>(spec.topDown ? -spec.height : spec.height));
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(spec.depth));
    PutU32(out, bitfields ? 3 : 0);
    PutU32(out, stride * spec.height);
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, static_cast<uint32_t>(palette.size()));
    PutU32(out, 0);
    if (bitfields) {
        PutU32(out, 0xF800);
        PutU32(out, 0x07E0);
        PutU32(out, 0x001F);
    }
    // Written low byte first, an entry becomes blue, green, red, 0. Indices are one byte, so an
    // 8-bit picture must keep to 256 distinct colours.
    for (uint32_t c : palette) {
        PutU32(out, c & 0xFFFFFF);
    }
    for (int row = 0; row < spec.height; ++row) {
        // Bottom-up files start with the last row: at height 3, row 0 takes y = 2.
        const int y = spec.topDown ? row : spec.height - 1 - row;
        std::vector<uint8_t> line;
        for (int x = 0; x < spec.width; ++x) {
            const uint32_t c = spec.pixel(x, y);
            const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            switch (spec.depth) {
                case 8: {
                    uint8_t index = 0;
                    for (size_t i = 0; i < palette.size(); ++i) {
                        if (palette[i] == c) {
                            index = static_cast<uint8_t>(i);
                        }
                    }
                    line.push_back(index);
                    break;
                }
                case 16:
                    // For 0x123456 the 5-6-5 word is 2 << 11 | 13 << 5 | 10 = 0x11AA.
                    PutU16(line, spec.sixteen565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                 : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                    break;
                case 24:
                    line.push_back(static_cast<uint8_t>(b));
                    line.push_back(static_cast<uint8_t>(g));
                    line.push_back(static_cast<uint8_t>(r));
                    break;
                default:
                    line.push_back(static_cast<uint8_t>(b));
                    line.push_back(static_cast<uint8_t>(g));
                    line.push_back(static_cast<uint8_t>(r));
                    line.push_back(spec.alpha);
                    break;
            }
        }
        line.resize(stride, 0);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

inline bool WriteBmp(const std::string& path, const BmpSpec& spec) {
    const std::vector<uint8_t> bytes = MakeBmp(spec);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed after a short write too; it also reports a
    // failed flush.
    return std::fclose(file) == 0 && ok;
}

inline constexpr uint32_t kRgbMagenta = 0xFF00FF;  // 0x00RRGGBB as the fixtures write it
