#pragma once

#include <gst/gst.h>

#include <QImage>
#include <QSize>
#include <mutex>

#include "playback/gst_support.h"

// The picture end of a video chain: frames are fitted to the viewer's size as they are
// converted for painting (CFrameFitter), so conversion and painting touch the pixels that are
// shown, not the whole decoded frame. A capture still wants the whole frame, so the newest
// full-size picture is kept as decoded (it is converted only when someone asks for it).

// Decoder threads for a stream of these caps: enough for its pixel rate at the fastest rate
// the player plays (2x) with room to spare, never the machine's core count for its own sake.
// Every frame thread holds pictures of its own, so more threads than the stream needs only
// cost memory.
int DecoderThreadsFor(const GstCaps* streamCaps, int cores);

// Keeps the newest picture that passes a pad, as a reference to the buffer (no copy).
class CFullFrameKeeper {
public:
    CFullFrameKeeper() = default;
    ~CFullFrameKeeper();
    CFullFrameKeeper(const CFullFrameKeeper&) = delete;
    CFullFrameKeeper& operator=(const CFullFrameKeeper&) = delete;

    // Watches the pad; pictures that pass it are kept from then on.
    bool Attach(GstPad* pad);
    void Detach();
    // The newest picture at its full size, in the painting format (0xffRRGGBB); null before
    // the first one.
    QImage Picture() const;

private:
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    GstPadProbe probe_;
    mutable std::mutex mutex_;
    GstCapsRef caps_;
    GstMiniRef<GstBuffer> newest_;
};
