#pragma once

#include <gst/gst.h>

#include <mutex>

#include "playback/gst_support.h"

// Changes the size of the frames a chain delivers (the caps of its size filter) from the
// chain's own streaming thread, just before a frame enters the scaler.
//
// Changed from another thread, the new caps could reach the converter between the scaler and
// the size filter while it still held a frame of the old size; the converter then cannot
// reconfigure (it does not scale) and the chain stops with "not negotiated". Asked here, the
// scaler renegotiates on the very frame that follows, before any frame of the old size is past
// it.
class CFrameSizeSwitch {
public:
    CFrameSizeSwitch() = default;
    ~CFrameSizeSwitch();
    CFrameSizeSwitch(const CFrameSizeSwitch&) = delete;
    CFrameSizeSwitch& operator=(const CFrameSizeSwitch&) = delete;

    // Watches the scaler's input; `sizeFilter` is the caps filter behind the converter.
    bool Attach(GstElement* scaler, GstElement* sizeFilter);
    void Detach();
    // The filter takes these caps before the next frame enters the scaler.
    void Ask(GstCapsRef caps);

private:
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    GstPadProbe probe_;
    GstElementRef sizeFilter_;
    std::mutex mutex_;
    GstCapsRef pending_;
};
