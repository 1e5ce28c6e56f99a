/*
 * Starts GStreamer once for the process and fills in the holders whose release takes more than
 * dropping a reference: signal connections, pad probes and mapped frames. A holder keeps its id or
 * mapping only when the GStreamer call succeeded, and releasing it clears that state, so releasing
 * again does nothing. The element helpers start the library themselves, so their callers need no
 * set-up first.
 */
#include "playback/gst_support.h"

#include <mutex>

bool EnsureGstInitialised() {
    static std::once_flag once;
    static bool ok = false;
    // Callers that arrive during the first start wait for it. A failed start is not tried again:
    // later calls return the stored false.
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error) == TRUE;
        if (error)
            g_error_free(error);
    });
    return ok;
}

GstSignalConnection::GstSignalConnection(gpointer instance, const char* signal, GCallback handler,
                                         gpointer data) {
    if (!instance)
        return;
    id_ = g_signal_connect(instance, signal, handler, data);
    if (id_ != 0)
        instance_ = G_OBJECT(g_object_ref(instance));
}

GstSignalConnection::GstSignalConnection(GstSignalConnection&& other) noexcept
    : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}

GstSignalConnection& GstSignalConnection::operator=(GstSignalConnection&& other) noexcept {
    if (this != &other) {
        // The old handler goes first; once its id is overwritten, nothing could disconnect it.
        Disconnect();
        instance_ = std::exchange(other.instance_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void GstSignalConnection::Disconnect() {
    if (instance_) {
        // An object being disposed drops its handlers itself, and disconnecting an id it no longer
        // knows makes GLib warn.
        if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) {
            g_signal_handler_disconnect(instance_, id_);
        }
        g_object_unref(instance_);
    }
    instance_ = nullptr;
    id_ = 0;
}

GstPadProbe::GstPadProbe(GstPad* pad, GstPadProbeType mask, GstPadProbeCallback callback,
                         gpointer data) {
    if (pad == nullptr)
        return;
    // An idle probe may run inside this call and remove itself, which gives id 0; the holder then
    // stays empty.
    id_ = gst_pad_add_probe(pad, mask, callback, data, nullptr);
    if (id_ != 0)
        pad_ = GstPadRef::Share(pad);
}

GstPadProbe::GstPadProbe(GstPadProbe&& other) noexcept
    : pad_(std::move(other.pad_)), id_(std::exchange(other.id_, 0)) {}

GstPadProbe& GstPadProbe::operator=(GstPadProbe&& other) noexcept {
    if (this != &other) {
        Remove();
        pad_ = std::move(other.pad_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void GstPadProbe::Remove() {
    if (pad_ && id_ != 0)
        gst_pad_remove_probe(pad_.get(), id_);
    id_ = 0;
    pad_.Reset();
}

bool GstVideoFrameMap::Map(const GstVideoInfo* info, GstBuffer* buffer, GstMapFlags flags) {
    Unmap();
    if (info == nullptr || buffer == nullptr)
        return false;
    mapped_ = gst_video_frame_map(&frame_, info, buffer, flags) == TRUE;
    return mapped_;
}

void GstVideoFrameMap::Unmap() {
    if (mapped_)
        gst_video_frame_unmap(&frame_);
    mapped_ = false;
    // Leaves get() no pointers into the released mapping.
    frame_ = GstVideoFrame{};
}

GstElementRef MakeElement(const char* factory, const char* name) {
    if (!EnsureGstInitialised())
        return {};
    return GstElementRef(gst_element_factory_make(factory, name));
}

bool HasElementFactory(const char* factory) {
    if (!EnsureGstInitialised())
        return false;
    GstElementFactory* found = gst_element_factory_find(factory);
    if (!found)
        return false;
    gst_object_unref(found);
    return true;
}
