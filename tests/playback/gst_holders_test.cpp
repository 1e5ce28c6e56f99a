#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <utility>

#include "playback/gst_support.h"

// A probe stays on its pad exactly as long as its holder (or the holder it was moved to)
// lives; the pad is referenced meanwhile and let go afterwards.
TEST(GstHoldersTest, PadProbeIsRemovedWithItsHolder) {
    ASSERT_TRUE(EnsureGstInitialised());
    GstPadRef pad(gst_pad_new("src", GST_PAD_SRC));
    ASSERT_TRUE(pad);
    auto pass = [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; };
    {
        GstPadProbe probe(pad.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, pass, nullptr);
        EXPECT_TRUE(probe.Attached());
        EXPECT_TRUE(gst_pad_is_blocked(pad.get()));
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(pad.get()), 2);

        GstPadProbe moved(std::move(probe));
        EXPECT_FALSE(probe.Attached());  // NOLINT(bugprone-use-after-move): the moved-from state
        EXPECT_TRUE(moved.Attached());
        probe.Remove();  // the moved-from holder has nothing to remove
        EXPECT_TRUE(gst_pad_is_blocked(pad.get()));

        moved = GstPadProbe();  // replacing it removes the probe
        EXPECT_FALSE(gst_pad_is_blocked(pad.get()));
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(pad.get()), 1);

        moved = GstPadProbe(pad.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, pass, nullptr);
        EXPECT_TRUE(gst_pad_is_blocked(pad.get()));
    }
    EXPECT_FALSE(gst_pad_is_blocked(pad.get()));
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(pad.get()), 1);
    EXPECT_FALSE(GstPadProbe(nullptr, GST_PAD_PROBE_TYPE_BUFFER, pass, nullptr).Attached());
}

// A mapped frame lets go of its buffer when its holder goes, and a converter held converts.
TEST(GstHoldersTest, MappedFramesAreUnmappedWithTheirHolder) {
    ASSERT_TRUE(EnsureGstInitialised());
    GstVideoInfo in;
    GstVideoInfo out;
    ASSERT_TRUE(gst_video_info_set_format(&in, GST_VIDEO_FORMAT_RGBx, 8, 4));
    ASSERT_TRUE(gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, 8, 4));
    GstMiniRef<GstBuffer> source(
        gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&in), nullptr));
    GstMiniRef<GstBuffer> target(
        gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr));
    gst_buffer_memset(source.get(), 0, 0, GST_VIDEO_INFO_SIZE(&in));
    gst_buffer_memset(source.get(), 0, 0xff, 1);  // the first pixel's red
    {
        GstVideoFrameMap from;
        GstVideoFrameMap to;
        ASSERT_TRUE(from.Map(&in, source.get(), GST_MAP_READ));
        ASSERT_TRUE(to.Map(&out, target.get(), GST_MAP_WRITE));
        EXPECT_TRUE(from.Mapped());
        GstVideoConverterPtr converter(gst_video_converter_new(&in, &out, nullptr));
        ASSERT_TRUE(converter);
        gst_video_converter_frame(converter.get(), from.get(), to.get());
        const auto* pixels = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(to.get(), 0));
        EXPECT_EQ(pixels[2], 0xff);  // red is the third byte of BGRx
        EXPECT_EQ(pixels[0], 0x00);

        from.Unmap();
        EXPECT_FALSE(from.Mapped());
        EXPECT_TRUE(gst_buffer_is_writable(source.get()));
    }
    EXPECT_TRUE(gst_buffer_is_writable(target.get()));
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(target.get(), &map, GST_MAP_WRITE));
    gst_buffer_unmap(target.get(), &map);
    GstVideoFrameMap none;
    EXPECT_FALSE(none.Map(&in, nullptr, GST_MAP_READ));
}
