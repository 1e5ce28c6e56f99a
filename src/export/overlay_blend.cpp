/*
 * Converts drawn overlay pixels to premultiplied studio-range YCbCr once, then mixes the result
 * into I420 pictures with integer arithmetic. MakeBlendBox does the costly floating-point work,
 * and its box can be blended into any number of pictures by BlendIntoI420. Both rely on the box
 * starting at an even place with even sizes, so that one chroma sample matches one 2 x 2 block of
 * the picture.
 */
#include "export/overlay_blend.h"

#include <algorithm>
#include <cmath>

namespace {

struct Coefficients {
    double kr;
    double kb;
};

uint8_t Byte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// dst * (255 - alpha) / 255 + premultiplied, rounded; written so that it vectorises.
void BlendRow(uint8_t* dst, const uint8_t* alpha, const uint8_t* value, int count) {
    for (int i = 0; i < count; ++i) {
        // Divides by 255 with rounding but without a division: for dst 200 and alpha 128, t is
        // 25528, and (25528 + 99) >> 8 is 100, as 25400 / 255 = 99.6 rounds to.
        const unsigned t = dst[i] * (255u - alpha[i]) + 128u;
        const unsigned kept = (t + (t >> 8)) >> 8;
        // Both terms were rounded on their own, so the sum can pass 255; without the limit it
        // would wrap round to a dark pixel.
        dst[i] = static_cast<uint8_t>(std::min(255u, kept + value[i]));
    }
}

}  // namespace

OverlayBlendBox MakeBlendBox(const uint8_t* bgra, int stride, int x, int y, int width, int height,
                             bool highDefinition) {
    OverlayBlendBox box;
    // The box starts on an even pixel and covers whole 2 x 2 blocks.
    box.x = x & ~1;
    box.y = y & ~1;
    // How far the drawing sits inside the widened box. For x 5 and width 10 the box starts at 4,
    // dx is 1 and the width becomes 12.
    const int dx = x - box.x, dy = y - box.y;
    box.width = (width + dx + 1) & ~1;
    box.height = (height + dy + 1) & ~1;
    const Coefficients k =
        highDefinition ? Coefficients{0.2126, 0.0722} : Coefficients{0.299, 0.114};
    const double kg = 1.0 - k.kr - k.kb;
    const size_t pixels = static_cast<size_t>(box.width) * box.height;
    // Pixels gained by the widening keep coverage 0 and colour 0, so they leave the picture
    // unchanged.
    box.lumaAlpha.assign(pixels, 0);
    box.luma.assign(pixels, 0);
    // Premultiplied studio-range values per pixel, kept unrounded for the chroma averages.
    std::vector<double> cbPre(pixels, 0.0), crPre(pixels, 0.0), alpha(pixels, 0.0);
    for (int row = 0; row < height; ++row) {
        const uint8_t* line = bgra + static_cast<size_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            const double b = line[4 * col] / 255.0, g = line[4 * col + 1] / 255.0,
                         r = line[4 * col + 2] / 255.0, a = line[4 * col + 3] / 255.0;
            const double luma = k.kr * r + kg * g + k.kb * b;
            const size_t at = static_cast<size_t>(row + dy) * box.width + (col + dx);
            alpha[at] = a;
            box.lumaAlpha[at] = Byte(a * 255.0);
            // The colours are premultiplied already, so the offset of 16 must be scaled by the
            // coverage too: opaque white gives 235, and a clear pixel gives 0 rather than 16.
            box.luma[at] = Byte(16.0 * a + 219.0 * luma);
            // b - luma spans -(1 - kb) .. (1 - kb), so the quotient spans -0.5 .. 0.5 and an
            // opaque pixel lands in 16 .. 240 around 128. The next line does the same for red.
            cbPre[at] = 128.0 * a + 224.0 * (b - luma) / (2.0 * (1.0 - k.kb));
            crPre[at] = 128.0 * a + 224.0 * (r - luma) / (2.0 * (1.0 - k.kr));
        }
    }
    const int cw = box.width / 2, ch = box.height / 2;
    box.chromaAlpha.assign(static_cast<size_t>(cw) * ch, 0);
    box.cb.assign(box.chromaAlpha.size(), 0);
    box.cr.assign(box.chromaAlpha.size(), 0);
    for (int row = 0; row < ch; ++row) {
        for (int col = 0; col < cw; ++col) {
            double a = 0, u = 0, v = 0;
            // Sums the block's four pixels, with sub / 2 as the row and sub % 2 as the column.
            // Averaging premultiplied values weights each colour by its coverage, so clear pixels
            // do not tint the edge; one opaque pixel out of four gives a coverage of 64.
            for (int sub = 0; sub < 4; ++sub) {
                const size_t at =
                    static_cast<size_t>(2 * row + sub / 2) * box.width + 2 * col + sub % 2;
                a += alpha[at];
                u += cbPre[at];
                v += crPre[at];
            }
            const size_t at = static_cast<size_t>(row) * cw + col;
            box.chromaAlpha[at] = Byte(a / 4.0 * 255.0);
            box.cb[at] = Byte(u / 4.0);
            box.cr[at] = Byte(v / 4.0);
        }
    }
    return box;
}

void BlendIntoI420(const OverlayBlendBox& box, uint8_t* luma, int lumaStride, uint8_t* cb,
                   int cbStride, uint8_t* cr, int crStride, int width, int height) {
    // The limits stay even, since the box is even and an odd last column or row of the picture is
    // left out. That makes the halved limits for the chroma planes exact.
    const int left = std::max(box.x, 0), top = std::max(box.y, 0);
    const int right = std::min(box.x + box.width, width & ~1);
    const int bottom = std::min(box.y + box.height, height & ~1);
    if (right <= left || bottom <= top) {
        return;
    }
    for (int row = top; row < bottom; ++row) {
        // Skips the part of the box that is cut off at the top and left, so that box and picture
        // stay aligned.
        const size_t at = static_cast<size_t>(row - box.y) * box.width + (left - box.x);
        BlendRow(luma + static_cast<size_t>(row) * lumaStride + left, &box.lumaAlpha[at],
                 &box.luma[at], right - left);
    }
    const int cw = box.width / 2;
    for (int row = top / 2; row < bottom / 2; ++row) {
        // The same offset in chroma samples, used for both colour planes because they share one
        // coverage plane.
        const size_t at = static_cast<size_t>(row - box.y / 2) * cw + (left - box.x) / 2;
        const int count = (right - left) / 2;
        BlendRow(cb + static_cast<size_t>(row) * cbStride + left / 2, &box.chromaAlpha[at],
                 &box.cb[at], count);
        BlendRow(cr + static_cast<size_t>(row) * crStride + left / 2, &box.chromaAlpha[at],
                 &box.cr[at], count);
    }
}
