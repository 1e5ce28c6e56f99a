/*
 * Checks the conversion of decoded I420 and NV12 frames to BGRx at a requested size, with
 * GStreamer's own converter as the yardstick. The parameterised test paints a synthetic frame,
 * converts it both ways and compares the pixels, leaving out those near colour borders, where the
 * two may rightly pick different neighbours. A second test passes whole samples through one fitter
 * object and looks at size, timestamp, memory and the refusal of another format. GStreamer has to
 * be initialised before any of this, so the suite set-up and the second test each do it
 * themselves.
 */
#include "playback/frame_fitter.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "playback/shared_frame_memory.h"

namespace {

// One conversion to check: the source picture, the target size and the colour description the
// source is tagged with. The name becomes the suffix of the generated test, so it has to be unique
// and made of letters and digits.
struct FitCase {
    const char* name;
    GstVideoFormat format;
    int sourceWidth;
    int sourceHeight;
    int width;
    int height;
    GstVideoColorMatrix matrix;
    GstVideoColorRange range;
};

// A decoded frame: a gentle brightness slope (a pixel picked one place over changes it by a
// level or two) under four quarters of strong colours (a wrong matrix or range shifts them by
// tens of levels).
GstBuffer* DecodedFrame(const FitCase& c, GstVideoInfo* info) {
    // Setting the format resets the whole info, with a default colorimetry chosen for it, so the
    // case's matrix and range must be written afterwards or they would be lost.
    gst_video_info_set_format(info, c.format, static_cast<guint>(c.sourceWidth),
                              static_cast<guint>(c.sourceHeight));
    info->colorimetry.matrix = c.matrix;
    info->colorimetry.range = c.range;
    // The caller owns the returned buffer and has to unref it; on a failed mapping it is released
    // here and null is returned.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info->size, nullptr);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    auto* y = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    for (int row = 0; row < c.sourceHeight; ++row) {
        for (int x = 0; x < c.sourceWidth; ++x) {
            // Multiplying before dividing keeps the slope in integer arithmetic. At 160x96 the
            // values run from 70 at the top left to 70 + 49 + 39 = 158 at the bottom right, inside
            // the 16 to 235 range, so the same slope serves limited and full range cases.
            y[row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + x] =
                static_cast<uint8_t>(70 + 50 * x / c.sourceWidth + 40 * row / c.sourceHeight);
        }
    }
    // Chroma is halved in both directions and rounded up, so a 161 wide picture has 81 chroma
    // columns; asking the frame for it keeps the odd sizes right.
    const int chromaWidth = GST_VIDEO_FRAME_COMP_WIDTH(&frame, 1);
    const int chromaHeight = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, 1);
    // U and V of each quarter, in the order top left, top right, bottom left, bottom right.
    const uint8_t quarters[4][2] = {{90, 200}, {200, 90}, {60, 60}, {190, 180}};
    for (int row = 0; row < chromaHeight; ++row) {
        for (int x = 0; x < chromaWidth; ++x) {
            // Doubling the position instead of halving the size avoids rounding the middle down:
            // with 81 columns, column 40 (80 < 81) is still left and column 41 is right.
            const uint8_t* uv =
                quarters[(row * 2 >= chromaHeight ? 2 : 0) + (x * 2 >= chromaWidth ? 1 : 0)];
            // NV12 keeps U and V interleaved in plane 1, hence two bytes per column; I420 has a
            // plane for each, U in 1 and V in 2.
            if (c.format == GST_VIDEO_FORMAT_NV12) {
                auto* plane = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1));
                uint8_t* at = plane + row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1) + 2 * x;
                at[0] = uv[0];
                at[1] = uv[1];
            } else {
                for (int p = 1; p <= 2; ++p) {
                    auto* plane = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
                    plane[row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p) + x] = uv[p - 1];
                }
            }
        }
    }
    gst_video_frame_unmap(&frame);
    return buffer;
}

// The same frame converted by GStreamer's own converter (nearest pixels, no dithering).
std::vector<uint8_t> ReferenceConversion(const GstVideoInfo& in, GstBuffer* buffer, int width,
                                         int height) {
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(width),
                              static_cast<guint>(height));
    // BGRx rows are packed at width * 4 bytes here, which the comparison relies on when it indexes
    // the result. If the converter or a mapping fails, the pixels come back as zeros.
    std::vector<uint8_t> pixels(out.size);
    // Wraps the vector's storage without copying and without a free function, so the vector keeps
    // ownership and must outlive this buffer.
    GstBuffer* target =
        gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), pixels.data(), pixels.size(), 0,
                                    pixels.size(), nullptr, nullptr);
    // The converter takes ownership of this structure, so it is not freed here.
    GstStructure* config = gst_structure_new(
        "config", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
        GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD,
        GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_NEAREST,
        GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE,
        nullptr);
    GstVideoConverter* converter =
        gst_video_converter_new(const_cast<GstVideoInfo*>(&in), &out, config);
    GstVideoFrame source;
    GstVideoFrame destination;
    if (converter != nullptr &&
        gst_video_frame_map(&source, const_cast<GstVideoInfo*>(&in), buffer, GST_MAP_READ)) {
        if (gst_video_frame_map(&destination, &out, target, GST_MAP_WRITE)) {
            gst_video_converter_frame(converter, &source, &destination);
            gst_video_frame_unmap(&destination);
        }
        gst_video_frame_unmap(&source);
    }
    if (converter != nullptr) {
        gst_video_converter_free(converter);
    }
    gst_buffer_unref(target);
    return pixels;
}

class FrameFitterTest : public ::testing::TestWithParam<FitCase> {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(FrameFitterTest, PixelsMatchTheReferenceConversion) {
    const FitCase& c = GetParam();
    GstVideoInfo info;
    GstBuffer* buffer = DecodedFrame(c, &info);
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t> expected = ReferenceConversion(info, buffer, c.width, c.height);

    // Rows padded beyond the picture: the fitted frame keeps to the stride it is given.
    const int stride = c.width * 4 + 12;
    // Zero-filled so that a write into the padding shows up later. For a 64 wide target the stride
    // is 268 and bytes 256 to 267 of a row must stay zero.
    std::vector<uint8_t> fitted(static_cast<size_t>(stride) * c.height, 0);
    std::vector<uint8_t> scratch;
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ));
    // The result is only asserted after the unmap and unref, because a failing ASSERT returns from
    // the test at once and would skip them.
    const bool ok = FitFrame(&frame, fitted.data(), stride, c.width, c.height, &scratch);
    gst_video_frame_unmap(&frame);
    gst_buffer_unref(buffer);
    ASSERT_TRUE(ok);

    // Pixels next to a border of the colour quarters may be picked from the other side: a
    // pixel's colour comes from the pair of rows and columns it shares, two target pixels wide.
    const auto nearBorder = [](int at, int size, int sourceSize) {
        // The centre of the target pixel in source coordinates. From 160 to 64 columns, column 28
        // lies at 28.5 * 2.5 = 71.25, which is 8.75 from the middle at 80; the reach is 3 + 2 *
        // 2.5 = 8, so it is compared, while columns 29 to 34 are skipped.
        const double inSource = (at + 0.5) * sourceSize / size;
        // When enlarging, the scale is held at 1, so the reach stays at 5 source pixels instead of
        // shrinking with the ratio.
        const double reach = 3.0 + 2.0 * std::max(1.0, double(sourceSize) / size);
        return std::abs(inSource - sourceSize / 2.0) < reach;
    };
    int compared = 0;
    int off = 0;
    int worst = 0;
    for (int row = 0; row < c.height; ++row) {
        if (nearBorder(row, c.height, c.sourceHeight)) {
            continue;
        }
        for (int x = 0; x < c.width; ++x) {
            if (nearBorder(x, c.width, c.sourceWidth)) {
                continue;
            }
            ++compared;
            int largest = 0;
            // The two pictures have different row lengths: the fitted one uses the padded stride,
            // the reference has no padding.
            const size_t at = static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 4;
            const size_t reference = (static_cast<size_t>(row) * c.width + x) * 4;
            // Blue, green and red only; the fourth byte of BGRx carries no colour, so its value
            // does not matter.
            for (size_t channel = 0; channel < 3; ++channel) {
                const int mine = fitted[at + channel];
                const int theirs = expected[reference + channel];
                largest = std::max(largest, std::abs(mine - theirs));
            }
            worst = std::max(worst, largest);
            // libyuv's integer coefficients land a few levels from GStreamer's; a wrong matrix
            // or range is off by more than ten on these colours.
            off += largest > 10 ? 1 : 0;
        }
        for (int pad = c.width * 4; pad < stride; ++pad) {
            EXPECT_EQ(fitted[static_cast<size_t>(row) * stride + pad], 0) << "row " << row;
        }
    }
    // Without this, a size so small that the border rule skips everything would pass with nothing
    // compared.
    ASSERT_GT(compared, 0);
    EXPECT_EQ(off, 0) << "of " << compared << " pixels, worst difference " << worst;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameFitterTest,
    ::testing::Values(FitCase{"Smaller", GST_VIDEO_FORMAT_I420, 160, 96, 64, 40,
                              GST_VIDEO_COLOR_MATRIX_BT709, GST_VIDEO_COLOR_RANGE_16_235},
                      FitCase{"TheViewerOfA1080pRecording", GST_VIDEO_FORMAT_I420, 1920, 1080, 832,
                              468, GST_VIDEO_COLOR_MATRIX_BT709, GST_VIDEO_COLOR_RANGE_16_235},
                      FitCase{"OddToOddNv12", GST_VIDEO_FORMAT_NV12, 161, 97, 31, 17,
                              GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_16_235},
                      FitCase{"OddToOddI420", GST_VIDEO_FORMAT_I420, 161, 97, 31, 17,
                              GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_16_235},
                      FitCase{"SameOddSize", GST_VIDEO_FORMAT_I420, 65, 35, 65, 35,
                              GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_16_235},
                      FitCase{"LargerNv12", GST_VIDEO_FORMAT_NV12, 40, 24, 123, 77,
                              GST_VIDEO_COLOR_MATRIX_BT709, GST_VIDEO_COLOR_RANGE_16_235},
                      FitCase{"LargerOddFullRange", GST_VIDEO_FORMAT_I420, 33, 19, 100, 57,
                              GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_0_255},
                      FitCase{"Bt2020", GST_VIDEO_FORMAT_I420, 96, 54, 48, 27,
                              GST_VIDEO_COLOR_MATRIX_BT2020, GST_VIDEO_COLOR_RANGE_16_235}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The fitter of a chain: the size asked for from the next frame on, timestamps kept, frames in
// shared memory once it is on, and a format it does not take refused.
TEST(FrameFitter, FitsEachFrameToTheSizeAskedAndKeepsItsTime) {
    gst_init(nullptr, nullptr);
    FitCase c{"",
              GST_VIDEO_FORMAT_I420,
              64,
              36,
              64,
              36,
              GST_VIDEO_COLOR_MATRIX_BT709,
              GST_VIDEO_COLOR_RANGE_16_235};
    GstVideoInfo info;
    GstBuffer* buffer = DecodedFrame(c, &info);
    ASSERT_NE(buffer, nullptr);
    // Set before the sample is made, since the sample takes its own reference and the buffer is
    // then no longer exclusively held for writing.
    GST_BUFFER_PTS(buffer) = 2 * GST_SECOND;
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    GstSample* decoded = gst_sample_new(buffer, caps, &segment, nullptr);

    CFrameFitter fitter;
    // Reads the size from the caps of the sample and checks the format on the way. EXPECT is used
    // because ASSERT cannot return from a lambda that yields a string.
    const auto sizeOf = [](const GstSampleRef& sample) {
        GstVideoInfo out;
        EXPECT_TRUE(gst_video_info_from_caps(&out, gst_sample_get_caps(sample.get())));
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&out), GST_VIDEO_FORMAT_BGRx);
        return std::to_string(GST_VIDEO_INFO_WIDTH(&out)) + "x" +
               std::to_string(GST_VIDEO_INFO_HEIGHT(&out));
    };
    // No size has been asked for yet, so the frame is expected at its source size.
    GstSampleRef own = fitter.Fit(decoded);
    ASSERT_TRUE(own);
    EXPECT_EQ(sizeOf(own), "64x36");
    EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(own.get())), 2 * GST_SECOND);

    fitter.SetSize(30, 17);
    // Switched on between the two fits, so the second frame is the one looked up in shared memory.
    SharedFrameMemory::Enable();
    GstSampleRef small = fitter.Fit(decoded);
    ASSERT_TRUE(small);
    EXPECT_EQ(sizeOf(small), "30x17");
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(small.get()), &map, GST_MAP_READ));
    SharedFrameMemory::Piece piece;
    // Holds both ways: with an allocator the frame must be found in shared memory, and where there
    // is none it must not be. The lookup uses the mapped address, so it comes before the unmap.
    EXPECT_EQ(SharedFrameMemory::Find(map.data, map.size, &piece),
              SharedFrameMemory::Allocator() != nullptr);
    gst_buffer_unmap(gst_sample_get_buffer(small.get()), &map);

    GstVideoInfo other;
    // Y444 has full-size chroma planes, unlike the two formats used above. The pixels are left
    // unset, as the frame is to be refused for its format.
    gst_video_info_set_format(&other, GST_VIDEO_FORMAT_Y444, 8, 8);
    GstCaps* otherCaps = gst_video_info_to_caps(&other);
    GstBuffer* otherBuffer = gst_buffer_new_allocate(nullptr, other.size, nullptr);
    GstSample* unfit = gst_sample_new(otherBuffer, otherCaps, &segment, nullptr);
    EXPECT_FALSE(fitter.Fit(unfit));
    gst_sample_unref(unfit);
    gst_buffer_unref(otherBuffer);
    gst_caps_unref(otherCaps);

    // The sample holds its own references to buffer and caps, so the ones taken here are released
    // separately.
    gst_sample_unref(decoded);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
}

}  // namespace
