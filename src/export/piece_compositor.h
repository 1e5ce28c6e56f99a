#pragma once

#include <gst/gst.h>

#include <string>

#include "export/bin_builder.h"
#include "export/frame_layout.h"

// The decoders hold back up to about a second of pictures before their first one; the queue
// in front of each lets the other streams of the file go on meanwhile.
constexpr guint64 kDecoderQueueNs = 3 * GST_SECOND;

// Puts the cameras of a piece together into the clip's pictures: a compositor at the clip's
// size and frame rate on black, each camera decoded and placed in its rectangle of the layout.
class PieceCompositor {
public:
    // Adds the compositor to the bin at `size` and `fps` ("30/1").
    void Add(BinBuilder& b, PictureSize size, const std::string& fps);
    // The element the composed pictures leave by its "src" pad.
    GstElement* Output() const { return caps_; }
    // Decodes `source` with `decoder` into `rect`, over the pictures of a lower `zorder`. Gives
    // the queue in front of the decoder (the bin's; null when the branch could not be made), so
    // that one which fills can be noticed.
    GstElement* AddCamera(BinBuilder& b, GstPad* source, const std::string& decoder,
                          const PictureRect& rect, int zorder);
    // Black in `rect` for the piece's length, where its recording lacks the camera.
    void AddBlack(BinBuilder& b, const PictureRect& rect);

private:
    GstElement* mixer_ = nullptr;
    GstElement* caps_ = nullptr;
    std::string fps_;
};
