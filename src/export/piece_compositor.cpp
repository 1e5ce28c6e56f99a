/*
 * Builds the picture part of a piece's pipeline inside the caller's bin. Add has to come first: it
 * makes the mixer that AddCamera and AddBlack link their branches into, and keeps the frame rate
 * that AddBlack repeats. Camera data runs through queue, decoder and mixer to the caps element,
 * and failures collect in the BinBuilder for the caller to check.
 */
#include "export/piece_compositor.h"

#include "playback/gst_support.h"

void PieceCompositor::Add(BinBuilder& b, PictureSize size, const std::string& fps) {
    fps_ = fps;
    mixer_ = b.Add("compositor");
    // The compositor takes its output size and rate from these caps; without them it would derive
    // both from its inputs.
    caps_ = b.AddCaps("video/x-raw,format=I420,width=" + std::to_string(size.width) +
                      ",height=" + std::to_string(size.height) + ",framerate=" + fps +
                      ",pixel-aspect-ratio=1/1");
    if (mixer_ != nullptr) {
        gst_util_set_object_arg(G_OBJECT(mixer_), "background", "black");
    }
    b.Link(mixer_, caps_);
}

GstElement* PieceCompositor::AddCamera(BinBuilder& b, GstPad* source, const std::string& decoder,
                                       const PictureRect& rect, int zorder) {
    GstElement* queue = b.Add("queue");
    GstElement* decode = b.Add(decoder);
    if (queue == nullptr || decode == nullptr || mixer_ == nullptr) {
        return nullptr;
    }
    // Zero lifts the limits on buffers and bytes, so only the three seconds of time decide when
    // the queue is full.
    g_object_set(queue, "max-size-time", kDecoderQueueNs, "max-size-buffers", 0u, "max-size-bytes",
                 0u, nullptr);
    b.LinkPadTo(source, queue);
    b.Link(queue, decode);
    GstPadRef mixPad(gst_element_request_pad_simple(mixer_, "sink_%u"));
    if (!mixPad) {
        b.Fail("the compositor gave no input");
        return queue;
    }
    g_object_set(mixPad.get(), "xpos", rect.x, "ypos", rect.y, "width", rect.width, "height",
                 rect.height, "zorder", static_cast<guint>(zorder), nullptr);
    GstPadRef decoded(gst_element_get_static_pad(decode, "src"));
    b.LinkPads(decoded.get(), mixPad.get());
    return queue;
}

void PieceCompositor::AddBlack(BinBuilder& b, const PictureRect& rect) {
    GstElement* black = b.Add("videotestsrc");
    GstElement* blackCaps =
        b.AddCaps("video/x-raw,format=I420,width=" + std::to_string(rect.width) +
                  ",height=" + std::to_string(rect.height) + ",framerate=" + fps_);
    // The source has no end of its own; the stop position of a seek ends it.
    if (black != nullptr) {
        gst_util_set_object_arg(G_OBJECT(black), "pattern", "black");
    }
    b.Link(black, blackCaps);
    b.Link(blackCaps, mixer_);
}
