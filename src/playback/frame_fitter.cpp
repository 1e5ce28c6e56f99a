/*
 * Turns decoded I420 or NV12 frames into BGRx samples of the size last asked for. Fit reads that
 * size, lets EnsurePool keep or rebuild the buffer pool, takes a buffer from it and has FitFrame
 * write the pixels, converting before or after scaling, whichever handles fewer pixels. SetSize
 * only stores an atomic, so it never waits for a frame in work; the pool, its caps and the scratch
 * memory are used under the lock.
 */
#include "playback/frame_fitter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

#include "playback/shared_frame_memory.h"

namespace {

// The stream's matrix and range as libyuv's constants (BT.601 where the stream says nothing
// else, as the converter assumed).
const libyuv::YuvConstants* ConstantsOf(const GstVideoInfo& info) {
    // A range the stream leaves unknown is not 0_255, so it counts as limited range.
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (info.colorimetry.matrix) {
        case GST_VIDEO_COLOR_MATRIX_BT709:
            return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
        case GST_VIDEO_COLOR_MATRIX_BT2020:
            return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
        default:
            return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

const uint8_t* Plane(const GstVideoFrame* frame, int plane) {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, plane));
}

int Stride(const GstVideoFrame* frame, int plane) {
    return GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane);
}

// A picture of the source's planes (borrowed or in the scratch memory) at some size.
struct YuvPicture {
    // NV12 fills two entries (luma, interleaved chroma) and leaves the third null; I420 fills all
    // three.
    const uint8_t* planes[3] = {};
    int strides[3] = {};
    int width = 0;
    int height = 0;
};

// Converts at the picture's own size, without scaling; libyuv reports success as 0.
bool ToBgrx(bool nv12, const YuvPicture& in, const libyuv::YuvConstants* constants, uint8_t* target,
            int targetStride) {
    // libyuv's ARGB is the little-endian word 0xAARRGGBB: B, G, R, A in memory, which is BGRx
    // with the padding byte at 255.
    if (nv12) {
        return libyuv::NV12ToARGBMatrix(in.planes[0], in.strides[0], in.planes[1], in.strides[1],
                                        target, targetStride, constants, in.width, in.height) == 0;
    }
    return libyuv::I420ToARGBMatrix(in.planes[0], in.strides[0], in.planes[1], in.strides[1],
                                    in.planes[2], in.strides[2], target, targetStride, constants,
                                    in.width, in.height) == 0;
}

}  // namespace

bool FrameFitterTakes(GstVideoFormat format) {
    return format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_NV12;
}

// Equal sizes are converted directly; otherwise the pixel counts decide the order. A 1920 x 1080
// frame has 2,073,600 pixels: for 2560 x 1440 (3,686,400) it is converted first and then enlarged,
// for 960 x 540 (518,400) its planes are scaled first and then converted.
bool FitFrame(const GstVideoFrame* source, uint8_t* target, int targetStride, int width, int height,
              std::vector<uint8_t>* scratch) {
    if (source == nullptr || target == nullptr || scratch == nullptr || width < 1 || height < 1 ||
        targetStride < width * 4) {
        return false;
    }
    const GstVideoInfo& info = source->info;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (!FrameFitterTakes(format)) {
        return false;
    }
    const bool nv12 = format == GST_VIDEO_FORMAT_NV12;
    const libyuv::YuvConstants* constants = ConstantsOf(info);
    YuvPicture decoded;
    decoded.width = GST_VIDEO_INFO_WIDTH(&info);
    decoded.height = GST_VIDEO_INFO_HEIGHT(&info);
    for (int p = 0; p < (nv12 ? 2 : 3); ++p) {
        decoded.planes[p] = Plane(source, p);
        decoded.strides[p] = Stride(source, p);
    }
    if (decoded.width < 1 || decoded.height < 1) {
        return false;
    }
    if (decoded.width == width && decoded.height == height) {
        return ToBgrx(nv12, decoded, constants, target, targetStride);
    }
    // Counted in 64 bits, since an int product could overflow for large sizes. Only the area is
    // compared: 3000 x 500 is wider than 1920 x 1080, but with 1,500,000 pixels it still takes the
    // path that scales the planes first.
    const auto sourcePixels = static_cast<int64_t>(decoded.width) * decoded.height;
    const auto targetPixels = static_cast<int64_t>(width) * height;
    if (targetPixels > sourcePixels) {
        // Larger than decoded (full screen over a smaller recording): converting the decoded
        // pixels and then repeating them converts each pixel once instead of many times.
        scratch->resize(static_cast<size_t>(sourcePixels) * 4);
        const int stride = decoded.width * 4;
        return ToBgrx(nv12, decoded, constants, scratch->data(), stride) &&
               libyuv::ARGBScale(scratch->data(), stride, decoded.width, decoded.height, target,
                                 targetStride, width, height, libyuv::kFilterNone) == 0;
    }
    // Smaller: the planes are scaled first, so only the pixels shown are converted.
    const int chromaWidth = (width + 1) / 2;
    // Rounded up, so that the last column and row of an odd size have chroma too: 961 x 541 gets
    // 481 x 271.
    const int chromaHeight = (height + 1) / 2;
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
    scratch->resize(lumaBytes + 2 * chromaBytes);
    // The pointers are taken after the resize, which may move the memory.
    uint8_t* y = scratch->data();
    uint8_t* u = y + lumaBytes;
    uint8_t* v = u + chromaBytes;
    YuvPicture scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.planes[0] = y;
    scaled.strides[0] = width;
    if (nv12) {
        // NV12 keeps U and V in one plane of 2 x chromaWidth bytes a row; it fills the room that
        // I420 splits between u and v, so v goes unused here.
        if (libyuv::NV12Scale(decoded.planes[0], decoded.strides[0], decoded.planes[1],
                              decoded.strides[1], decoded.width, decoded.height, y, width, u,
                              chromaWidth * 2, width, height, libyuv::kFilterNone) != 0) {
            return false;
        }
        scaled.planes[1] = u;
        scaled.strides[1] = chromaWidth * 2;
    } else {
        if (libyuv::I420Scale(decoded.planes[0], decoded.strides[0], decoded.planes[1],
                              decoded.strides[1], decoded.planes[2], decoded.strides[2],
                              decoded.width, decoded.height, y, width, u, chromaWidth, v,
                              chromaWidth, width, height, libyuv::kFilterNone) != 0) {
            return false;
        }
        scaled.planes[1] = u;
        scaled.strides[1] = chromaWidth;
        scaled.planes[2] = v;
        scaled.strides[2] = chromaWidth;
    }
    return ToBgrx(nv12, scaled, constants, target, targetStride);
}

CFrameFitter::~CFrameFitter() {
    std::lock_guard<std::mutex> lock(mutex_);
    DropPool();
}

// Both numbers travel in one atomic word, so a frame cannot get the width of one call with the
// height of another: 1280 x 720 is stored as 1280 in the upper 32 bits and 720 in the lower. An
// invalid QSize arrives as -1 x -1 and so asks for the stream's own size.
void CFrameFitter::SetSize(int width, int height) {
    const bool own = width < 2 || height < 2;
    askedSize_ = own ? 0
                     : (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) |
                           static_cast<uint32_t>(height);
}

void CFrameFitter::DropPool() {
    if (pool_ != nullptr) {
        // Buffers still out, in a sample being shown for example, stay valid; the inactive pool
        // frees them when they come back.
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
        pool_ = nullptr;
    }
    caps_.Reset();
    poolWidth_ = 0;
    poolHeight_ = 0;
}

// A pool serves as long as size and frame rate, which both stand in its caps, stay the same. The
// members are set only once the new pool is active, so a failure leaves no pool and the next frame
// tries again.
bool CFrameFitter::EnsurePool(const GstVideoInfo& source, int width, int height) {
    if (pool_ != nullptr && width == poolWidth_ && height == poolHeight_ &&
        fpsN_ == GST_VIDEO_INFO_FPS_N(&source) && fpsD_ == GST_VIDEO_INFO_FPS_D(&source)) {
        return true;
    }
    DropPool();
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(width),
                              static_cast<guint>(height));
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&source);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&source);
    // The viewer stretches the picture to its rectangle whatever the stream's shape, so the
    // pixels are square at exactly the viewer's size.
    GST_VIDEO_INFO_PAR_N(&out) = 1;
    GST_VIDEO_INFO_PAR_D(&out) = 1;
    GstCapsRef caps(gst_video_info_to_caps(&out));
    if (!caps) {
        return false;
    }
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // No upper bound: the newest frame, the one on its way to the window and the few the
    // display server may still read come back to the pool; a bound would stall the chain.
    gst_buffer_pool_config_set_params(config, caps.get(), static_cast<guint>(out.size), 2, 0);
    if (SharedFrameMemory::Enabled()) {
        gst_buffer_pool_config_set_allocator(config, SharedFrameMemory::Allocator(), nullptr);
    }
    // set_config takes over the config structure even when it fails, so only the pool is left to
    // release.
    if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
        gst_object_unref(pool);
        return false;
    }
    pool_ = pool;
    caps_ = std::move(caps);
    poolWidth_ = width;
    poolHeight_ = height;
    fpsN_ = GST_VIDEO_INFO_FPS_N(&source);
    fpsD_ = GST_VIDEO_INFO_FPS_D(&source);
    return true;
}

// A failure returns an empty sample; CGraphCore::StoreFrame then skips the frame and the one
// before it stays the newest.
GstSampleRef CFrameFitter::Fit(GstSample* decoded) {
    GstCaps* caps = decoded != nullptr ? gst_sample_get_caps(decoded) : nullptr;
    GstBuffer* buffer = decoded != nullptr ? gst_sample_get_buffer(decoded) : nullptr;
    GstVideoInfo info;
    if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps)) {
        return {};
    }
    int width = GST_VIDEO_INFO_WIDTH(&info);
    int height = GST_VIDEO_INFO_HEIGHT(&info);
    if (const uint64_t asked = askedSize_.load(); asked != 0) {
        width = static_cast<int>(asked >> 32);
        height = static_cast<int>(asked & 0xffffffffu);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsurePool(info, width, height)) {
        return {};
    }
    GstBuffer* made = nullptr;
    if (gst_buffer_pool_acquire_buffer(pool_, &made, nullptr) != GST_FLOW_OK || made == nullptr) {
        return {};
    }
    // Owned from here on, so that the early returns below give the buffer back to the pool.
    GstMiniRef<GstBuffer> fitted(made);
    // Copies flags and timestamps but no pixels; FitFrame writes those.
    gst_buffer_copy_into(
        fitted.get(), buffer,
        static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0,
        static_cast<gsize>(-1));
    {
        GstVideoFrameMap in;
        GstMapInfo out;
        if (!in.Map(&info, buffer, GST_MAP_READ)) {
            return {};
        }
        if (!gst_buffer_map(fitted.get(), &out, GST_MAP_WRITE)) {
            return {};
        }
        const bool ok = FitFrame(in.get(), out.data, width * 4, width, height, &scratch_);
        // Unmapped before the result is looked at, so that a failed fit does not leave the buffer
        // mapped.
        gst_buffer_unmap(fitted.get(), &out);
        if (!ok) {
            return {};
        }
    }
    // The sample holds references of its own; the buffer returns to the pool when its last holder
    // lets go.
    return GstSampleRef(
        gst_sample_new(fitted.get(), caps_.get(), gst_sample_get_segment(decoded), nullptr));
}
