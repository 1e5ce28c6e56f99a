/*
 * Blends the telemetry readout into I420 pictures as they pass a pad, from a buffer probe that
 * runs on the pipeline's streaming thread. For each picture the probe works out its time in the
 * recording, asks the telemetry for the readout at that time, has the painter turn it into boxes
 * and blends these into the three planes. A picture it cannot time or map passes on undrawn
 * instead of being dropped.
 */
#include "export/composed_picture_overlay.h"

#include <vector>

#include "export/overlay_blend.h"

ComposedPictureOverlay::ComposedPictureOverlay(COverlayPainter* painter,
                                               const ClipTelemetry* telemetry, int speedUnit,
                                               PictureSize size)
    : painter_(painter), telemetry_(telemetry), speedUnit_(speedUnit) {
    // OnPicture maps each buffer by this description, so the pictures on the pad must have exactly
    // this size and format.
    gst_video_info_set_format(&frameInfo_, GST_VIDEO_FORMAT_I420, static_cast<guint>(size.width),
                              static_cast<guint>(size.height));
}

void ComposedPictureOverlay::Attach(GstPad* pad) {
    probe_ = GstPadProbe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnPicture, this);
}

GstPadProbeReturn ComposedPictureOverlay::OnPicture(GstPad* pad, GstPadProbeInfo* info,
                                                    gpointer data) {
    auto* overlay = static_cast<ComposedPictureOverlay*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) || overlay->painter_ == nullptr) {
        return GST_PAD_PROBE_OK;
    }
    int64_t streamNs = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    GstMiniRef<GstEvent> segmentEvent(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
    if (segmentEvent) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segmentEvent.get(), &segment);
        // Stream time counts from the segment's place in the stream: in a segment with start 0 s,
        // time 60 s and normal rate, a timestamp of 2 s gives 62 s. The bare timestamp serves only
        // where there is no segment or it yields no time.
        const guint64 stream =
            gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (stream != GST_CLOCK_TIME_NONE) {
            streamNs = static_cast<int64_t>(stream);
        }
    }
    const std::vector<const OverlayBlendBox*>& boxes = overlay->painter_->BoxesFor(
        overlay->telemetry_->ReadoutAt(streamNs / GST_MSECOND, overlay->speedUnit_));
    if (boxes.empty()) {
        return GST_PAD_PROBE_OK;
    }
    // This may give up the old buffer and return a new one, so the result must go back into the
    // probe info; otherwise the pad would push on a buffer that is no longer held.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrameMap map;
    if (!map.Map(&overlay->frameInfo_, buffer, GST_MAP_WRITE)) {
        return GST_PAD_PROBE_OK;
    }
    GstVideoFrame* frame = map.get();
    for (const OverlayBlendBox* box : boxes) {
        BlendIntoI420(*box, static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0),
                      static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1),
                      static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 2)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(frame, 2), GST_VIDEO_FRAME_WIDTH(frame),
                      GST_VIDEO_FRAME_HEIGHT(frame));
    }
    return GST_PAD_PROBE_OK;
}
