#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/clip_telemetry.h"
#include "export/frame_layout.h"
#include "export/overlay_blend.h"

// Where the overlay's boxes lie in the exported picture.
struct OverlayBoxes {
    PictureRect clock;        // top left: the recording's clock and the GPS time
    PictureRect speed;        // bottom left: the speed, and the position under it
    PictureRect speedDigits;  // the digits of the speed inside `speed`
    PictureRect trace;        // top right: the G-sensor trace
};

// Draws the telemetry readout of a frame into small boxes over the picture. Everything scales
// with the height of the picture part the boxes sit on, so the texts are as legible at
// 640 x 360 as at 1920 x 1080. A box is drawn again only when what it shows changes, so most
// frames cost only the blending.
class COverlayPainter {
public:
    // `area`: the part of the `output` picture the boxes go in (the front camera's picture).
    COverlayPainter(PictureSize output, PictureRect area);
    ~COverlayPainter();
    COverlayPainter(const COverlayPainter&) = delete;
    COverlayPainter& operator=(const COverlayPainter&) = delete;

    const OverlayBoxes& Boxes() const { return boxes_; }

    // The boxes to blend into the frame of `readout`; valid until the next call.
    const std::vector<const OverlayBlendBox*>& BoxesFor(const OverlayReadout& readout);

private:
    struct Box {
        std::string key;  // what the box shows; empty: nothing
        std::optional<OverlayBlendBox> pixels;
    };
    using DrawFunction = OverlayBlendBox (COverlayPainter::*)(const OverlayReadout&) const;

    OverlayBlendBox DrawClock(const OverlayReadout& readout) const;
    OverlayBlendBox DrawSpeed(const OverlayReadout& readout) const;
    OverlayBlendBox DrawTrace(const OverlayReadout& readout) const;
    // Updates one box; true when it changed.
    bool Refresh(Box& box, std::string key, DrawFunction draw, const OverlayReadout& readout);

    PictureSize output_;
    double unit_ = 1;  // pixels per point at 360 lines
    OverlayBoxes boxes_;
    Box clock_;
    Box speed_;
    Box trace_;
    std::vector<const OverlayBlendBox*> shown_;
};
