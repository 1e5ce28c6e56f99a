#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "playback/gst_support.h"

// Makes a decoded frame (I420 or NV12, at the stream's size) into the frame a viewer paints:
// BGRx (Qt's 0xffRRGGBB words) at the viewer's size, in one pass of SIMD code on the streaming
// thread, written straight into the frame's own memory (shared memory the display server reads,
// where that is on). Scaling picks pixels (nearest neighbour), as the viewer did when it
// stretched a larger frame itself; the colours follow the stream's matrix and range.

// The formats a decoded frame may have to be fitted; anything else is converted to I420 first.
bool FrameFitterTakes(GstVideoFormat format);

// Writes `source` scaled to width x height into `target` (BGRx, `targetStride` bytes a row).
// `scratch` keeps the intermediate picture between calls. False for a format it does not take
// or sizes below 1.
bool FitFrame(const GstVideoFrame* source, uint8_t* target, int targetStride, int width, int height,
              std::vector<uint8_t>* scratch);

// The fitting of one video chain: the size it is asked for may change from any thread; frames
// are fitted on the chain's streaming thread into buffers of a pool of its own.
class CFrameFitter {
public:
    CFrameFitter() = default;
    ~CFrameFitter();
    CFrameFitter(const CFrameFitter&) = delete;
    CFrameFitter& operator=(const CFrameFitter&) = delete;

    // The size frames are made at from the next one on; below 2 x 2: the stream's own size.
    void SetSize(int width, int height);
    // Frames go to the shared frame memory when it is enabled at the time a pool is made.
    // The fitted frame as a sample of its own (timestamps and segment of the decoded one);
    // null when the decoded frame cannot be read.
    GstSampleRef Fit(GstSample* decoded);

private:
    bool EnsurePool(const GstVideoInfo& source, int width, int height);
    void DropPool();

    std::atomic<uint64_t> askedSize_{0};  // width << 32 | height, 0: the stream's size
    // Streaming-thread state (one chain, one thread at a time; the lock covers teardown).
    std::mutex mutex_;
    GstBufferPool* pool_ = nullptr;
    GstCapsRef caps_;
    int poolWidth_ = 0;
    int poolHeight_ = 0;
    int fpsN_ = 0;
    int fpsD_ = 1;
    std::vector<uint8_t> scratch_;
};
