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

// A box of the overlay as a picture on the screen takes it: premultiplied BGRA rows of
// width * 4 bytes (cairo's ARGB32, QImage's premultiplied ARGB32 on little-endian machines), at
// its place in the picture.
struct OverlayBgraBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Draws the telemetry readout of a frame into small boxes over the picture. Everything scales
// with the height of the picture part the boxes sit on, so the texts are as legible at
// 640 x 360 as at 1920 x 1080. A box is drawn again only when what it shows changes, so most
// frames cost only the blending.
class COverlayPainter {
public:
    // The form the boxes are given in: blended into 4:2:0 pictures (the export), or as
    // pictures for the screen (the full-screen view, which draws them over the video).
    enum class Form { kBlend, kBgra };

    // `area`: the part of the `output` picture the boxes go in (the front camera's picture).
    COverlayPainter(PictureSize output, PictureRect area, Form form = Form::kBlend);
    ~COverlayPainter();
    COverlayPainter(const COverlayPainter&) = delete;
    COverlayPainter& operator=(const COverlayPainter&) = delete;

    const OverlayBoxes& Boxes() const { return boxes_; }

    // The boxes to blend into the frame of `readout`; valid until the next call.
    const std::vector<const OverlayBlendBox*>& BoxesFor(const OverlayReadout& readout);
    // The same for the screen (Form::kBgra), and whether any box changed since the last call.
    const std::vector<const OverlayBgraBox*>& ScreenBoxesFor(const OverlayReadout& readout,
                                                             bool* changed);

private:
    struct Drawn {
        OverlayBlendBox blend;
        OverlayBgraBox bgra;
    };
    struct Box {
        std::string key;  // what the box shows; empty: nothing
        std::optional<Drawn> pixels;
    };
    using DrawFunction = Drawn (COverlayPainter::*)(const OverlayReadout&) const;

    Drawn DrawClock(const OverlayReadout& readout) const;
    Drawn DrawSpeed(const OverlayReadout& readout) const;
    Drawn DrawTrace(const OverlayReadout& readout) const;
    // Updates one box; true when it changed.
    bool Refresh(Box& box, std::string key, DrawFunction draw, const OverlayReadout& readout);
    // Updates every box; true when one changed.
    bool RefreshAll(const OverlayReadout& readout);

    PictureSize output_;
    Form form_ = Form::kBlend;
    double unit_ = 1;  // pixels per point at 360 lines
    OverlayBoxes boxes_;
    Box clock_;
    Box speed_;
    Box trace_;
    std::vector<const OverlayBlendBox*> shown_;
    std::vector<const OverlayBgraBox*> shownOnScreen_;
};
