#include "export/overlay_blend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 4:2:0 picture of one grey.
struct Picture {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Picture(int w, int h, uint8_t luma)
        : width(w),
          height(h),
          y(size_t(w) * h, luma),
          u(size_t(w / 2) * (h / 2), 128),
          v(size_t(w / 2) * (h / 2), 128) {}
    void Blend(const OverlayBlendBox& box) {
        BlendIntoI420(box, y.data(), width, u.data(), width / 2, v.data(), width / 2, width,
                      height);
    }
    int Y(int x, int row) const { return y[size_t(row) * width + x]; }
    int U(int x, int row) const { return u[size_t(row / 2) * (width / 2) + x / 2]; }
    int V(int x, int row) const { return v[size_t(row / 2) * (width / 2) + x / 2]; }
};

// Premultiplied BGRA pixels of one colour and coverage.
std::vector<uint8_t> Pixels(int w, int h, int r, int g, int b, int a) {
    std::vector<uint8_t> out;
    for (int i = 0; i < w * h; ++i) {
        out.insert(out.end(),
                   {uint8_t(b * a / 255), uint8_t(g * a / 255), uint8_t(r * a / 255), uint8_t(a)});
    }
    return out;
}

TEST(OverlayBlend, MixesByCoverageInStudioRange) {
    struct Case {
        const char* what;
        int r, g, b, a;
        int luma;  // over a picture of 128
        int cb, crValue;
    };
    const Case cases[] = {
        {"opaque white", 255, 255, 255, 255, 235, 128, 128},
        {"opaque black", 0, 0, 0, 255, 16, 128, 128},
        {"transparent", 255, 0, 0, 0, 128, 128, 128},
        {"half black", 0, 0, 0, 128, 72, 128, 128},
        {"opaque red", 255, 0, 0, 255, 63, 102, 240},  // BT.709
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bgra = Pixels(4, 4, c.r, c.g, c.b, c.a);
        Picture picture(8, 8, 128);
        picture.Blend(MakeBlendBox(bgra.data(), 16, 2, 2, 4, 4, true));
        EXPECT_NEAR(picture.Y(3, 3), c.luma, 1);
        EXPECT_NEAR(picture.U(3, 3), c.cb, 1);
        EXPECT_NEAR(picture.V(3, 3), c.crValue, 1);
        EXPECT_EQ(picture.Y(0, 0), 128);  // outside the box
        EXPECT_EQ(picture.Y(6, 6), 128);
    }
}

TEST(OverlayBlend, OddPlacesAndPictureEdgesStayInside) {
    // Three pixels wide at an odd place: the box covers whole 2 x 2 blocks from an even one,
    // transparent where it had no pixels.
    const std::vector<uint8_t> bgra = Pixels(3, 3, 255, 255, 255, 255);
    const OverlayBlendBox box = MakeBlendBox(bgra.data(), 12, 5, 5, 3, 3, false);
    EXPECT_EQ(box.x, 4);
    EXPECT_EQ(box.y, 4);
    EXPECT_EQ(box.width, 4);
    EXPECT_EQ(box.height, 4);
    Picture picture(8, 6, 50);  // the box reaches past the bottom
    picture.Blend(box);
    EXPECT_EQ(picture.Y(4, 4), 50);  // the added column and row are transparent
    EXPECT_EQ(picture.Y(5, 5), 235);
    EXPECT_EQ(picture.Y(7, 5), 235);
    EXPECT_EQ(picture.Y(3, 5), 50);
}

}  // namespace
