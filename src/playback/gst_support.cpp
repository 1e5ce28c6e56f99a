/*
 * Supplies the code behind the GStreamer holders: one start-up for the process, signal connections
 * that keep their object alive, and element creation. Both factory helpers go through the start-up
 * check first, so they can be called before anything else has used the library.
 */
#include "playback/gst_support.h"

#include <mutex>

bool EnsureGstInitialised() {
    static std::once_flag once;
    static bool ok = false;
    // Threads arriving together wait here for the first one. A failed start is remembered too, not
    // tried again.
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
        Disconnect();
        instance_ = std::exchange(other.instance_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void GstSignalConnection::Disconnect() {
    if (instance_) {
        // The handler may already be gone, and GLib warns when asked to disconnect an unknown id.
        if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) {
            g_signal_handler_disconnect(instance_, id_);
        }
        g_object_unref(instance_);
    }
    instance_ = nullptr;
    id_ = 0;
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
