#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <utility>

// Owning holders for the GStreamer resources of the playback engine. Every GObject
// reference, mini object, signal connection, pad probe, mapped frame and converter the engine
// keeps lives in one of these, so a torn-down graph cannot leave a reference behind.

// Initialises GStreamer once for the process; false when the library cannot start.
bool EnsureGstInitialised();

// One reference to a GstObject (element, pad, bus, plug-in feature).
template <typename T>
class GstObjectRef {
public:
    GstObjectRef() = default;
    // Takes over a reference the caller owns (a floating reference is sunk first).
    explicit GstObjectRef(T* owned) : ptr_(owned) {
        if (owned && g_object_is_floating(owned))
            gst_object_ref_sink(owned);
    }
    // Adds a reference of its own to an object someone else owns.
    static GstObjectRef Share(T* borrowed) {
        GstObjectRef ref;
        ref.ptr_ = borrowed ? static_cast<T*>(gst_object_ref(borrowed)) : nullptr;
        return ref;
    }
    ~GstObjectRef() { Reset(); }
    GstObjectRef(GstObjectRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GstObjectRef& operator=(GstObjectRef&& other) noexcept {
        if (this != &other) {
            Reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    GstObjectRef(const GstObjectRef&) = delete;
    GstObjectRef& operator=(const GstObjectRef&) = delete;

    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    void Reset() {
        if (ptr_)
            gst_object_unref(std::exchange(ptr_, nullptr));
    }

private:
    T* ptr_ = nullptr;
};

// One reference to a GstMiniObject (sample, caps, message, buffer, event, query).
template <typename T>
class GstMiniRef {
public:
    GstMiniRef() = default;
    explicit GstMiniRef(T* owned) : ptr_(owned) {}
    static GstMiniRef Share(T* borrowed) {
        return GstMiniRef(
            borrowed ? reinterpret_cast<T*>(gst_mini_object_ref(GST_MINI_OBJECT_CAST(borrowed)))
                     : nullptr);
    }
    ~GstMiniRef() { Reset(); }
    GstMiniRef(GstMiniRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GstMiniRef& operator=(GstMiniRef&& other) noexcept {
        if (this != &other) {
            Reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    GstMiniRef(const GstMiniRef&) = delete;
    GstMiniRef& operator=(const GstMiniRef&) = delete;

    T* get() const { return ptr_; }
    T* Release() { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const { return ptr_ != nullptr; }
    void Reset() {
        if (ptr_)
            gst_mini_object_unref(GST_MINI_OBJECT_CAST(std::exchange(ptr_, nullptr)));
    }

private:
    T* ptr_ = nullptr;
};

using GstElementRef = GstObjectRef<GstElement>;
using GstPadRef = GstObjectRef<GstPad>;
using GstBusRef = GstObjectRef<GstBus>;
using GstCapsRef = GstMiniRef<GstCaps>;
using GstSampleRef = GstMiniRef<GstSample>;
using GstMessageRef = GstMiniRef<GstMessage>;

// A signal handler connected to an object; disconnected when the holder goes.
class GstSignalConnection {
public:
    GstSignalConnection() = default;
    GstSignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data);
    ~GstSignalConnection() { Disconnect(); }
    GstSignalConnection(GstSignalConnection&& other) noexcept;
    GstSignalConnection& operator=(GstSignalConnection&& other) noexcept;
    GstSignalConnection(const GstSignalConnection&) = delete;
    GstSignalConnection& operator=(const GstSignalConnection&) = delete;

    bool Connected() const { return id_ != 0; }
    void Disconnect();

private:
    GObject* instance_ = nullptr;  // a reference of our own while connected
    gulong id_ = 0;
};

// A probe on a pad; removed when the holder goes. The pad is kept (a reference of our own)
// while the probe is on it. Whatever the callback's data points at must outlive the holder or
// every streaming thread that may run the callback, whichever goes last.
class GstPadProbe {
public:
    GstPadProbe() = default;
    GstPadProbe(GstPad* pad, GstPadProbeType mask, GstPadProbeCallback callback, gpointer data);
    ~GstPadProbe() { Remove(); }
    GstPadProbe(GstPadProbe&& other) noexcept;
    GstPadProbe& operator=(GstPadProbe&& other) noexcept;
    GstPadProbe(const GstPadProbe&) = delete;
    GstPadProbe& operator=(const GstPadProbe&) = delete;

    bool Attached() const { return id_ != 0; }
    void Remove();

private:
    GstPadRef pad_;
    gulong id_ = 0;
};

// A buffer mapped as a video frame; unmapped when the holder goes.
class GstVideoFrameMap {
public:
    GstVideoFrameMap() = default;
    ~GstVideoFrameMap() { Unmap(); }
    // The frame lives inside the holder and points into the mapping: the holder stays put.
    GstVideoFrameMap(const GstVideoFrameMap&) = delete;
    GstVideoFrameMap& operator=(const GstVideoFrameMap&) = delete;

    // Maps `buffer` as described by `info`; false (and nothing mapped) when it cannot.
    bool Map(const GstVideoInfo* info, GstBuffer* buffer, GstMapFlags flags);
    void Unmap();
    bool Mapped() const { return mapped_; }
    GstVideoFrame* get() { return &frame_; }
    const GstVideoFrame* get() const { return &frame_; }

private:
    GstVideoFrame frame_{};
    bool mapped_ = false;
};

// A video converter, freed when the holder goes.
struct GstVideoConverterFree {
    void operator()(GstVideoConverter* converter) const { gst_video_converter_free(converter); }
};
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, GstVideoConverterFree>;

// Makes an element from its factory; an empty holder when the factory is not installed.
GstElementRef MakeElement(const char* factory, const char* name);

// True when the registry has the element factory (the plug-in is installed).
bool HasElementFactory(const char* factory);
