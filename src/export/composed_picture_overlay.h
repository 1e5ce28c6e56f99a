#pragma once

#include <gst/video/video.h>

#include "export/clip_telemetry.h"
#include "export/frame_layout.h"
#include "export/overlay_painter.h"
#include "playback/gst_support.h"

// Draws the telemetry overlay into each composed picture of a piece, in its place: the
// compositor's pictures are fresh, so this is done in the picture itself, without a copy. The
// readout is the one at each picture's time in its recording.
class ComposedPictureOverlay {
public:
    // `painter` and `telemetry` outlive the overlay; the pictures are I420 of `size`.
    ComposedPictureOverlay(COverlayPainter* painter, const ClipTelemetry* telemetry, int speedUnit,
                           PictureSize size);
    ComposedPictureOverlay(const ComposedPictureOverlay&) = delete;
    ComposedPictureOverlay& operator=(const ComposedPictureOverlay&) = delete;

    // Draws into the pictures that leave `pad` from now on.
    void Attach(GstPad* pad);
    // Stops drawing; called once the pipeline has stopped, as its streaming threads use this.
    void Detach() { probe_.Remove(); }

private:
    static GstPadProbeReturn OnPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    COverlayPainter* painter_;
    const ClipTelemetry* telemetry_;
    int speedUnit_;
    GstVideoInfo frameInfo_{};  // the composed pictures' form
    GstPadProbe probe_;
};
