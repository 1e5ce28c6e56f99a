#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <string>

#include "export/clip_telemetry.h"
#include "export/frame_layout.h"
#include "playback/gst_support.h"

using GstOverlayRectangleRef = GstMiniRef<GstVideoOverlayRectangle>;
using GstOverlayCompositionRef = GstMiniRef<GstVideoOverlayComposition>;

// Where the overlay's boxes lie in the exported picture.
struct OverlayBoxes {
    PictureRect clock;        // top left: the recording's clock and the GPS time
    PictureRect speed;        // bottom left: the speed, and the position under it
    PictureRect speedDigits;  // the digits of the speed inside `speed`
    PictureRect trace;        // top right: the G-sensor trace
};

// Draws the telemetry readout of a frame into small boxes over the picture. Everything scales
// with the height of the picture part the boxes sit on, so the texts are as legible at
// 640 x 360 as at 1920 x 1080. A box is drawn again only when what it shows changes, and the
// same composition is handed out meanwhile, so most frames cost only the blending.
class COverlayPainter {
public:
    // `area`: the part of the `output` picture the boxes go in (the front camera's picture).
    COverlayPainter(PictureSize output, PictureRect area);
    ~COverlayPainter();
    COverlayPainter(const COverlayPainter&) = delete;
    COverlayPainter& operator=(const COverlayPainter&) = delete;

    const OverlayBoxes& Boxes() const { return boxes_; }

    // A reference of the caller's own to the composition for `readout`; null when nothing is
    // to be shown.
    GstVideoOverlayComposition* Composition(const OverlayReadout& readout);

private:
    struct Fonts;
    struct Box {
        std::string key;  // what the box shows; empty: nothing
        GstOverlayRectangleRef rectangle;
    };

    GstOverlayRectangleRef DrawClock(const OverlayReadout& readout) const;
    GstOverlayRectangleRef DrawSpeed(const OverlayReadout& readout) const;
    GstOverlayRectangleRef DrawTrace(const OverlayReadout& readout) const;
    // Updates one box; true when it changed.
    bool Refresh(Box& box, std::string key,
                 GstOverlayRectangleRef (COverlayPainter::*draw)(const OverlayReadout&) const,
                 const OverlayReadout& readout);

    PictureSize output_;
    double unit_ = 1;  // pixels per point at 360 lines
    OverlayBoxes boxes_;
    Box clock_;
    Box speed_;
    Box trace_;
    GstOverlayCompositionRef composition_;
};
