/*
 * Picks a decoder's thread count from its stream's caps and keeps the newest whole frame for
 * captures. The probe callback stores references to the passing buffer and caps under the lock;
 * Picture takes references of its own under the same lock and converts after releasing it, so a
 * capture does not hold up the stream for the length of a conversion.
 */
#include "playback/frame_path.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace {

// 1920 x 1080 at 30 frames a second: the pixel rate one decoder thread keeps up with easily.
constexpr double kPixelRatePerThread = 1920.0 * 1080.0 * 30.0;
constexpr double kFastestRate = 2.0;

}  // namespace

// 1920 x 1080 at 30 needs 2 threads at double speed, plus 2 makes 4; 3840 x 2160 at 30 needs 8,
// plus 2 makes 10, which 8 cores cut to 8. Fields the caps lack keep the defaults set here.
int DecoderThreadsFor(const GstCaps* streamCaps, int cores) {
    int width = 1920;
    int height = 1080;
    int fpsNumerator = 30;
    int fpsDenominator = 1;
    if (streamCaps != nullptr && gst_caps_get_size(streamCaps) > 0) {
        const GstStructure* s = gst_caps_get_structure(streamCaps, 0);
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        gst_structure_get_fraction(s, "framerate", &fpsNumerator, &fpsDenominator);
    }
    double fps = fpsDenominator > 0 ? double(fpsNumerator) / fpsDenominator : 30.0;
    // A rate of 0/1, which GStreamer uses for a variable rate, ends up here too and counts as 30.
    if (!(fps > 0 && fps <= 240)) {
        fps = 30.0;
    }
    const double pixelRate = std::max(1, width) * double(std::max(1, height)) * fps * kFastestRate;
    // Two threads beyond the need: a busy machine must not turn a close fit into lost frames.
    const int wanted = static_cast<int>(std::ceil(pixelRate / kPixelRatePerThread)) + 2;
    // The inner max keeps the upper bound at 2 or more even for 0 or 1 cores; std::clamp needs a
    // low bound no greater than the high one.
    return std::clamp(wanted, 2, std::max(2, std::min(cores, 16)));
}

CFullFrameKeeper::~CFullFrameKeeper() {
    Detach();
}

// Caps are learnt only from an event that passes the pad, so this has to come before the stream
// starts; without them Picture stays null.
bool CFullFrameKeeper::Attach(GstPad* pad) {
    Detach();
    if (pad == nullptr) {
        return false;
    }
    probe_ = GstPadProbe(pad,
                         static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                         &CFullFrameKeeper::OnBuffer, this);
    return probe_.Attached();
}

void CFullFrameKeeper::Detach() {
    // The probe goes first; otherwise a passing buffer could fill newest_ again after the reset.
    probe_.Remove();
    std::lock_guard<std::mutex> lock(mutex_);
    newest_.Reset();
    caps_.Reset();
}

GstPadProbeReturn CFullFrameKeeper::OnBuffer(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* keeper = static_cast<CFullFrameKeeper*>(self);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::lock_guard<std::mutex> lock(keeper->mutex_);
        keeper->newest_ = GstMiniRef<GstBuffer>::Share(buffer);
    } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
               event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        std::lock_guard<std::mutex> lock(keeper->mutex_);
        keeper->caps_ = GstCapsRef::Share(caps);
    }
    return GST_PAD_PROBE_OK;
}

QImage CFullFrameKeeper::Picture() const {
    GstMiniRef<GstBuffer> buffer;
    GstCapsRef caps;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer = GstMiniRef<GstBuffer>::Share(newest_.get());
        caps = GstCapsRef::Share(caps_.get());
    }
    GstVideoInfo in;
    if (!buffer || !caps || !gst_video_info_from_caps(&in, caps.get()) ||
        GST_VIDEO_INFO_WIDTH(&in) <= 0 || GST_VIDEO_INFO_HEIGHT(&in) <= 0) {
        return {};
    }
    const int width = GST_VIDEO_INFO_WIDTH(&in);
    const int height = GST_VIDEO_INFO_HEIGHT(&in);
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull()) {
        return {};
    }
    // BGRx in memory is Qt's 0xffRRGGBB word order on little-endian machines.
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(width),
                              static_cast<guint>(height));
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    // The converter writes straight into the image, so the layout takes the image's row length and
    // size.
    GST_VIDEO_INFO_PLANE_STRIDE(&out, 0) = static_cast<gint>(picture.bytesPerLine());
    GST_VIDEO_INFO_SIZE(&out) = static_cast<gsize>(picture.sizeInBytes());
    // No free function is given: the image owns the pixels and has to outlive this buffer.
    GstMiniRef<GstBuffer> target(gst_buffer_new_wrapped_full(
        static_cast<GstMemoryFlags>(0), picture.bits(), static_cast<gsize>(picture.sizeInBytes()),
        0, static_cast<gsize>(picture.sizeInBytes()), nullptr, nullptr));
    GstVideoFrameMap source;
    GstVideoFrameMap destination;
    if (!source.Map(&in, buffer.get(), GST_MAP_READ) ||
        !destination.Map(&out, target.get(), GST_MAP_WRITE)) {
        return {};
    }
    GstVideoConverterPtr converter(gst_video_converter_new(&in, &out, nullptr));
    if (!converter) {
        return {};
    }
    gst_video_converter_frame(converter.get(), source.get(), destination.get());
    return picture;
}
