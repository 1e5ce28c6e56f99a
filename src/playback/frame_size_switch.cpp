/*
 * Applies new caps to the size filter from inside the probe on the scaler's input. Ask only parks
 * them, and a second Ask before the next frame replaces the first. OnBuffer takes them and sets
 * them on the filter ahead of that frame.
 */
#include "playback/frame_size_switch.h"

#include <utility>

CFrameSizeSwitch::~CFrameSizeSwitch() {
    Detach();
}

bool CFrameSizeSwitch::Attach(GstElement* scaler, GstElement* sizeFilter) {
    Detach();
    if (scaler == nullptr || sizeFilter == nullptr) {
        return false;
    }
    GstPadRef input(gst_element_get_static_pad(scaler, "sink"));
    if (!input) {
        return false;
    }
    sizeFilter_ = GstElementRef::Share(sizeFilter);
    probe_ = GstPadProbe(input.get(), GST_PAD_PROBE_TYPE_BUFFER, &CFrameSizeSwitch::OnBuffer, this);
    return probe_.Attached();
}

void CFrameSizeSwitch::Detach() {
    // The probe goes before sizeFilter_, which OnBuffer uses without the lock.
    probe_.Remove();
    sizeFilter_.Reset();
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.Reset();
}

void CFrameSizeSwitch::Ask(GstCapsRef caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(caps);
}

GstPadProbeReturn CFrameSizeSwitch::OnBuffer(GstPad*, GstPadProbeInfo*, gpointer self) {
    auto* sizeSwitch = static_cast<CFrameSizeSwitch*>(self);
    GstCapsRef caps;
    {
        std::lock_guard<std::mutex> lock(sizeSwitch->mutex_);
        // Taken out under the lock but applied after it is released, so Ask does not wait for the
        // negotiation.
        caps = std::move(sizeSwitch->pending_);
    }
    if (caps) {
        // The filter asks the converter and the scaler upstream to negotiate again; both do so
        // on this frame, the scaler first.
        g_object_set(sizeSwitch->sizeFilter_.get(), "caps", caps.get(), nullptr);
        if (GstPadRef input(gst_element_get_static_pad(sizeSwitch->sizeFilter_.get(), "sink"));
            input) {
            gst_pad_push_event(input.get(), gst_event_new_reconfigure());
        }
    }
    return GST_PAD_PROBE_OK;
}
