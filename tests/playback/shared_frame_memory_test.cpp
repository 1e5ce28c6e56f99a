/*
 * Runs a small conversion pipeline twice, before and after shared frame memory is enabled, and
 * checks where the pixels of the pulled frames lie. ConvertedFrames hands out mapped samples that
 * outlive their pipeline, and Drop must release them. While frames are held, their memory is
 * looked up by pixel address and read back through its descriptor; once they are dropped, the same
 * memories must be reported as freed.
 */
#include "playback/shared_frame_memory.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Owns one sample reference and one mapping but has no destructor, so copies into the vector are
// plain and Drop must release each frame exactly once.
struct Frame {
    GstSample* sample = nullptr;
    GstVideoFrame mapped{};
};

// A converter feeding a frame sink, as a viewer's chain ends; the sink's input offers shared
// memory. Returns the first frames, mapped.
std::vector<Frame> ConvertedFrames(int count) {
    // Going from I420 to BGRx makes videoconvert write new buffers instead of passing its input
    // through. Six buffers fit in a sink queue of eight, so the pipeline is not held up by frames
    // nobody pulls.
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc num-buffers=6 pattern=smpte ! video/x-raw,format=I420,width=64,height=48 ! "
        "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false max-buffers=8",
        nullptr);
    if (pipeline == nullptr) {
        ADD_FAILURE() << "no pipeline";
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    // Attached before the pipeline starts, so the offer is in place when the converter negotiates
    // its allocation; it lasts until this function returns.
    GstPadProbe offer = SharedFrameMemory::OfferOnSinkPad(input);
    EXPECT_TRUE(offer.Attached());
    gst_object_unref(input);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        // Null after five seconds or at the end of the stream; the result is then shorter, which
        // callers catch by checking its size.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        if (sample == nullptr) {
            break;
        }
        Frame frame;
        frame.sample = sample;
        GstVideoInfo info;
        EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        EXPECT_TRUE(
            gst_video_frame_map(&frame.mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ));
        frames.push_back(frame);
    }
    // GStreamer requires an element to be in the NULL state before its last reference goes. The
    // samples keep their buffers alive beyond that.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return frames;
}

void Drop(std::vector<Frame>& frames) {
    for (Frame& frame : frames) {
        // The mapping holds its own reference to the buffer, so both it and the sample must go
        // before the memory can be freed.
        gst_video_frame_unmap(&frame.mapped);
        gst_sample_unref(frame.sample);
    }
    frames.clear();
}

// Counts whole rows including padding: 64 pixels of 4 bytes over 48 rows give 12288 bytes when the
// stride is unpadded.
size_t FrameBytes(const Frame& frame) {
    return static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame.mapped, 0)) *
           GST_VIDEO_FRAME_HEIGHT(&frame.mapped);
}

}  // namespace

// Until enabled, chains allocate as they always did; once enabled, the converter writes every
// frame into shared memory whose descriptor reads back the very pixels the frame shows, and
// the memories are reported once freed.
TEST(SharedFrameMemoryTest, ConvertedFramesLieInSharedMemoryOnceEnabled) {
    gst_init(nullptr, nullptr);
    ASSERT_NE(SharedFrameMemory::Allocator(), nullptr);

    std::vector<Frame> before = ConvertedFrames(2);
    ASSERT_EQ(before.size(), 2u);
    for (const Frame& frame : before) {
        EXPECT_FALSE(SharedFrameMemory::Find(GST_VIDEO_FRAME_PLANE_DATA(&frame.mapped, 0),
                                             FrameBytes(frame), nullptr));
    }
    Drop(before);

    SharedFrameMemory::Enable();
    ASSERT_TRUE(SharedFrameMemory::Enabled());
    // Empties the list of earlier entries, so what is taken later was freed after this point.
    SharedFrameMemory::TakeFreed();
    std::vector<Frame> frames = ConvertedFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    std::vector<uint64_t> ids;
    for (const Frame& frame : frames) {
        const auto* pixels =
            static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame.mapped, 0));
        const size_t bytes = FrameBytes(frame);
        SharedFrameMemory::Piece piece;
        ASSERT_TRUE(SharedFrameMemory::Find(pixels, bytes, &piece));
        // Succeeds only for a descriptor that is open.
        EXPECT_GE(fcntl(piece.fd, F_GETFD), 0);
        EXPECT_LE(piece.offset + bytes, piece.size);
        std::vector<unsigned char> read(bytes);
        ASSERT_EQ(pread(piece.fd, read.data(), bytes, static_cast<off_t>(piece.offset)),
                  static_cast<ssize_t>(bytes));
        EXPECT_TRUE(std::equal(read.begin(), read.end(), pixels));
        // A range past the memory's end is not in it.
        EXPECT_FALSE(SharedFrameMemory::Find(pixels, piece.size - piece.offset + 1, nullptr));
        ids.push_back(piece.id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Four frames held at once are four buffers.
    EXPECT_EQ(ids.size(), 4u);

    // Kept only as an address to look up; the pixels are not read after Drop.
    const void* pixels = GST_VIDEO_FRAME_PLANE_DATA(&frames[0].mapped, 0);
    Drop(frames);
    std::vector<uint64_t> freed = SharedFrameMemory::TakeFreed();
    for (uint64_t id : ids) {
        EXPECT_NE(std::find(freed.begin(), freed.end(), id), freed.end()) << id;
    }
    EXPECT_FALSE(SharedFrameMemory::Find(pixels, 1, nullptr));
    // Taking the list also empties it, so each freed memory is reported once.
    EXPECT_TRUE(SharedFrameMemory::TakeFreed().empty());
}
