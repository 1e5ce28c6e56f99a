#pragma once

#include <cstdint>
#include <vector>

// A box of the overlay in the form a 4:2:0 picture is blended with: its colour premultiplied by
// its coverage, and the coverage, per pixel for brightness and per 2 x 2 block for colour, at an
// even place of the picture.
struct OverlayBlendBox {
    int x = 0;
    int y = 0;
    int width = 0;   // even
    int height = 0;  // even
    std::vector<uint8_t> lumaAlpha;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chromaAlpha;  // (width / 2) x (height / 2)
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;
};

// From premultiplied BGRA pixels (cairo's ARGB32 on little-endian machines), with the
// coefficients of BT.709 for pictures of 720 lines and more and of BT.601 below, studio range,
// as the pictures' own colours are.
OverlayBlendBox MakeBlendBox(const uint8_t* bgra, int stride, int x, int y, int width, int height,
                             bool highDefinition);

// Blends the box into the planes of an I420 picture, cut to the picture. The picture's own
// pixels count (1 - coverage), so a transparent part leaves them as they are.
void BlendIntoI420(const OverlayBlendBox& box, uint8_t* luma, int lumaStride, uint8_t* cb,
                   int cbStride, uint8_t* cr, int crStride, int width, int height);
