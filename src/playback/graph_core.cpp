#include "playback/graph_core.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "playback/shared_frame_memory.h"

namespace {

// Bounds of the synchronous waits on the user-interface thread.
constexpr int kProbeTimeoutMs = 3000;
constexpr int kCueTimeoutMs = 3000;

QEvent::Type FrameEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type BusEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type EndPictureEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// End of stream or an error, carried from the streaming thread to the core's thread.
class BusEvent : public QEvent {
public:
    BusEvent(bool ended, QString text)
        : QEvent(BusEventType()), ended_(ended), text_(std::move(text)) {}
    bool Ended() const { return ended_; }
    const QString& Text() const { return text_; }

private:
    bool ended_;
    QString text_;
};

void PostToCore(QObject* core, QEvent* event) {
    if (QCoreApplication::instance()) {
        QCoreApplication::postEvent(core, event);
    } else {
        delete event;
    }
}

// A frame mapped for reading for as long as a QImage shares it (unmapped before the sample
// goes).
struct MappedFrame {
    GstSampleRef sample;
    GstVideoFrameMap frame;
};

void ReleaseMappedFrame(void* data) {
    delete static_cast<MappedFrame*>(data);
}

// The sample as an image sharing its pixels; the sample stays referenced until the last
// copy of the image goes.
QImage ImageOfSample(GstSampleRef sample) {
    if (!sample)
        return {};
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx || GST_VIDEO_INFO_WIDTH(&info) <= 0 ||
        GST_VIDEO_INFO_HEIGHT(&info) <= 0) {
        return {};
    }
    auto mapped = std::make_unique<MappedFrame>();
    if (!mapped->frame.Map(&info, buffer, GST_MAP_READ))
        return {};
    const auto* pixels =
        static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(mapped->frame.get(), 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(mapped->frame.get(), 0);
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    mapped->sample = std::move(sample);
    // BGRx in memory is Qt's 0xffRRGGBB word order on little-endian machines.
    return QImage(pixels, width, height, stride, QImage::Format_RGB32, ReleaseMappedFrame,
                  mapped.release());
}

// -255..255 of the brightness slider spans the picture filter's whole range, -1..1.
double BrightnessLevel(int value) {
    return std::clamp(value / 255.0, -1.0, 1.0);
}

int64_t Clamp64(int64_t value, int64_t low, int64_t high) {
    return std::max(low, std::min(value, high));
}

// The audio sink: the desktop's, when one can be opened; otherwise a sink that only keeps
// time, so that a machine without sound still plays the pictures at their pace.
GstElementRef MakeAudioSink() {
    // Whether the desktop's sink opens is found out once: a machine without a sound device
    // does not get one while the viewer runs, and every failed attempt costs time.
    // Graphs are also built on a worker (the next recording's), so the answer is atomic.
    static std::atomic<bool> desktopSoundWorks{true};
    if (desktopSoundWorks) {
        GstElementRef sink = MakeElement("autoaudiosink", "sound output");
        if (sink && gst_element_set_state(sink.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
            return sink;
        if (sink)
            gst_element_set_state(sink.get(), GST_STATE_NULL);
        desktopSoundWorks = false;
    }
    GstElementRef sink = MakeElement("fakesink", "sound output");
    if (sink)
        g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
}

// A source output's queue, limited by time only (0: unlimited). A decoder that runs many
// frame threads takes a good part of a second of pictures before its first one comes out,
// so the shown branches may run well ahead while the other outputs wait to start.
constexpr guint64 kBranchQueueNs = 3 * GST_SECOND;

// Decoded frames that may wait behind the decoder while the frame sink waits for a frame's
// time. They wait before the picture filter: what passed the filter is what the sink shows or
// is about to (a capture takes the frame the filter let through last).
constexpr guint kReadyFrames = 3;

// The frame sink keeps time but asks nobody upstream to skip work (no quality-of-service
// events): a frame-threaded decoder of a large stream hands its frames out in bursts, and the
// lateness the sink then reported made the decoder drop most frames of a 4K stream at twice
// the speed, a stream it keeps up with. The sink itself drops a frame that reaches it after its
// own time has passed (no lateness allowed beyond the frame's duration): on a machine that
// cannot decode in real time the picture then keeps to the clock instead of falling further
// behind, and a frame too late to be seen is not fitted for nothing. A sink that dropped
// everything for a second shows a frame anyway.
constexpr gboolean kFrameSinkQos = FALSE;
constexpr gint64 kFrameSinkMaxLatenessNs = 0;

// The stream time of a sample's picture (what a position query answers), ns; -1 if unknown.
int64_t StreamTimeOf(GstSample* sample) {
    GstBuffer* buffer = sample != nullptr ? gst_sample_get_buffer(sample) : nullptr;
    const GstSegment* segment = sample != nullptr ? gst_sample_get_segment(sample) : nullptr;
    if (buffer == nullptr || segment == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) ||
        segment->format != GST_FORMAT_TIME) {
        return -1;
    }
    const guint64 time =
        gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<int64_t>(time) : -1;
}

GstElementRef MakeOutputQueue(guint64 maxTimeNs) {
    GstElementRef queue = MakeElement("queue", nullptr);
    if (queue) {
        g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     maxTimeNs, nullptr);
    }
    return queue;
}

}  // namespace

void CGraphCore::PrepareFirstGraph() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Joined when the program ends, so that no plug-in is still loading as it unloads.
        static struct Worker {
            std::thread thread;
            ~Worker() {
                if (thread.joinable())
                    thread.join();
            }
        } worker;
        worker.thread = std::thread([] {
            if (!EnsureGstInitialised())
                return;
            for (const char* name :
                 {"filesrc", "qtdemux", "queue", "avdec_aac", "avdec_h264", "audioconvert",
                  "audioresample", "volume", "videobalance", "videoconvert", "appsink"}) {
                GstObjectRef<GstElementFactory> factory(gst_element_factory_find(name));
                if (factory) {
                    GstObjectRef<GstPluginFeature> loaded(
                        gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory.get())));
                }
            }
            GstElementRef sink = MakeAudioSink();
            if (sink)
                gst_element_set_state(sink.get(), GST_STATE_NULL);
        });
    });
}

// The newest frame of one video channel, handed from the streaming thread to the
// user-interface thread. Frames that arrive while a delivery is pending replace each other.
struct CGraphCore::FrameSlot {
    CGraphCore* owner = nullptr;
    int channel = 0;
    std::mutex mutex;
    GstSampleRef newest;
    bool deliveryPending = false;
    // The stream time of the newest frame, and how many flushes the sink had seen when it
    // came (a frame from before a seek does not say where the picture stands now).
    int64_t newestStreamNs = -1;
    uint64_t newestFlushes = 0;
    // Makes each frame the viewer's size for painting, on the streaming thread.
    CFrameFitter fitter;
    // Since the last flush of the frame sink: how many flushes there were, whether a picture
    // reached it, and the latest time of a coded picture that entered the decoder.
    uint64_t flushes = 0;
    bool pictureSinceFlush = false;
    int64_t lastCodedNs = -1;
};

namespace {

// A seek beyond the last picture of a channel ended the stream without showing one.
class EndPictureEvent : public QEvent {
public:
    EndPictureEvent(void* slot, uint64_t flushes, int64_t codedNs)
        : QEvent(EndPictureEventType()), slot_(slot), flushes_(flushes), codedNs_(codedNs) {}
    void* Slot() const { return slot_; }
    uint64_t Flushes() const { return flushes_; }
    int64_t CodedNs() const { return codedNs_; }

private:
    void* slot_;
    uint64_t flushes_;
    int64_t codedNs_;
};

}  // namespace

CGraphCore::CGraphCore(int windowCount, CVrkViewer* window1, CVrkViewer* window2, bool sourceOption)
    : windowCount_(windowCount), sourceOption_(sourceOption) {
    outputs_[0].SetViewer(window1);
    outputs_[1].SetViewer(window2);
    EnsureGstInitialised();
}

CGraphCore::~CGraphCore() {
    Teardown();
}

QString CGraphCore::LastError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

void CGraphCore::NoteError(const QString& message) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    if (lastError_.isEmpty())
        lastError_ = message;
}

bool CGraphCore::Open(const std::string& path) {
    if (built_ || pipeline_)
        Teardown();
    path_ = path;
    ended_ = false;
    errorSeen_ = false;
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        lastError_.clear();
    }

    RecordingLayout layout;
    if (!CRecordingSource::Probe(path, kProbeTimeoutMs, &layout)) {
        NoteError(QStringLiteral("The file cannot be read as a recording."));
        return false;
    }
    outputCaps_.clear();
    for (RecordingStream& stream : layout.streams)
        outputCaps_.emplace_back(stream.output, std::move(stream.caps));

    pipeline_ = GstElementRef(gst_pipeline_new("graph"));
    if (!pipeline_)
        return false;
    bus_ = GstBusRef(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus_.get(), &CGraphCore::OnBusMessage, this, nullptr);

    source_ = std::make_unique<CRecordingSource>();
    if (!source_->Load(path, layout) ||
        !gst_bin_add(GST_BIN(pipeline_.get()), source_->Element())) {
        NoteError(QStringLiteral("The recording source cannot be created."));
        return true;  // the file was readable; the graph simply cannot be built
    }
    source_->SetParseOption(sourceOption_ ? 1 : 0);

    videoCount_ = 0;
    for (GstPad* pad : SourceOutputs()) {
        if (std::string(GST_PAD_NAME(pad)).find("Video") != std::string::npos)
            ++videoCount_;
    }
    if (videoCount_ == 1 || videoCount_ == 2) {
        Build();
    } else {
        NoteError(QStringLiteral("The recording has no playable video."));
    }
    return true;
}

std::vector<GstPad*> CGraphCore::SourceOutputs() const {
    std::vector<GstPad*> pads;
    if (!source_ || !source_->Element())
        return pads;
    GstElement* element = source_->Element();
    GST_OBJECT_LOCK(element);
    for (GList* node = element->srcpads; node; node = node->next)
        pads.push_back(GST_PAD(node->data));
    GST_OBJECT_UNLOCK(element);
    return pads;
}

GstCaps* CGraphCore::OutputCaps(const std::string& output) const {
    for (const auto& [name, caps] : outputCaps_) {
        if (name == output)
            return caps.get();
    }
    return nullptr;
}

bool CGraphCore::Build() {
    bool ok = false;
    if (videoCount_ == 1) {
        ok = BuildSound("COREAAC AUDIO") && BuildVideoChain(1, "Mixing Renderer9");
    } else if (windowCount_ == 1) {
        // Only the first video is shown; the second chain stays in the graph unconnected.
        ok = BuildSound("CoreAAC Decoder") && BuildVideoChain(1, "Mixing Renderer9");
        if (ok) {
            videoDecoder_[1] = MakeElement("avdec_h264", "FFDShow Decoder2");
            converter_[1] = MakeElement("videoconvert", "Color Space Convertor 2");
            for (GstElementRef* idle : {&videoDecoder_[1], &converter_[1]}) {
                if (*idle)
                    gst_bin_add(GST_BIN(pipeline_.get()), idle->get());
            }
        }
    } else if (windowCount_ == 2) {
        ok = BuildSound("CoreAAC Decoder") && BuildVideoChain(1, "Mixing Renderer9-1") &&
             BuildVideoChain(2, "Mixing Renderer9-2");
    }
    if (!ok) {
        NoteError(QStringLiteral("The media graph cannot be built."));
        return false;
    }
    DrainUnconnectedOutputs();
    return Cue();
}

bool CGraphCore::BuildSound(const char* decoderName) {
    // Each sound output counts 1, and 1000 more when it carries plain PCM.
    int count = 0;
    for (const auto& [name, caps] : outputCaps_) {
        if (name.find("Audio") == std::string::npos)
            continue;
        count += 1;
        if (caps && gst_caps_get_size(caps.get()) > 0 &&
            g_str_equal(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)),
                        "audio/x-raw")) {
            count += 1000;
        }
    }
    if (count == 0)
        return true;
    const bool compressed = count < 1000;
    if (compressed) {
        audioDecoder_ = MakeElement("avdec_aac", decoderName);
        if (!audioDecoder_) {
            // The pictures play without it: the sound is left out, as the start-up box said.
            return true;
        }
        gst_bin_add(GST_BIN(pipeline_.get()), audioDecoder_.get());
    }

    // The renderer: conversion, our own volume and the sink, as one element.
    GstElementRef bin(gst_bin_new("DirectSound Audio Renderer"));
    GstElementRef convert = MakeElement("audioconvert", "convert");
    GstElementRef resample = MakeElement("audioresample", "resample");
    GstElementRef volume = MakeElement("volume", "volume");
    GstElementRef sink = MakeAudioSink();
    if (!bin || !convert || !resample || !volume || !sink)
        return true;  // play without sound
    gst_bin_add_many(GST_BIN(bin.get()), convert.get(), resample.get(), volume.get(), sink.get(),
                     nullptr);
    if (!gst_element_link_many(convert.get(), resample.get(), volume.get(), sink.get(), nullptr))
        return true;
    GstPadRef target(gst_element_get_static_pad(convert.get(), "sink"));
    if (!target || !gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", target.get())))
        return true;
    g_object_set(volume.get(), "volume", volumePercent_ / 100.0, nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), bin.get());
    audioRenderer_ = std::move(bin);
    volume_ = std::move(volume);

    if (compressed) {
        if (Connect(source_->Element(), audioDecoder_.get())) {
            gst_element_link(audioDecoder_.get(), audioRenderer_.get());
        }
    } else {
        Connect(source_->Element(), audioRenderer_.get());
    }
    return true;
}

bool CGraphCore::BuildVideoChain(int channel, const char* rendererName) {
    const int i = channel - 1;
    const std::string n = std::to_string(channel);

    // The decoder follows the stream's coding; H.265 is taken when its decoder is there.
    const char* decoderFactory = "avdec_h264";
    if (GstCaps* caps = OutputCaps("Video " + n);
        caps && gst_caps_get_size(caps) > 0 &&
        g_str_equal(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/x-h265")) {
        decoderFactory = "avdec_h265";
    }

    videoDecoder_[i] = MakeElement(decoderFactory, ("FFDShow Decoder" + n).c_str());
    // Without the picture filter the recording plays as it is, only without brightness.
    pictureFilter_[i] = MakeElement("videobalance", ("Norvik Brightness " + n).c_str());
    converter_[i] = MakeElement("videoconvert", ("Color Space Convertor " + n).c_str());
    renderer_[i] = MakeElement("appsink", rendererName);
    if (!videoDecoder_[i] || !converter_[i] || !renderer_[i]) {
        NoteError(QStringLiteral("The video decoder is not installed."));
        return false;
    }
    g_object_set(videoDecoder_[i].get(), "max-threads",
                 DecoderThreadsFor(OutputCaps("Video " + n),
                                   static_cast<int>(std::thread::hardware_concurrency())),
                 nullptr);
    if (pictureFilter_[i]) {
        g_object_set(pictureFilter_[i].get(), "brightness", BrightnessLevel(initialBrightness_),
                     nullptr);
    }
    // The sink takes the decoded frames as they are (the converter passes them through; it
    // converts only a stream of another format): each is fitted to its viewer on its way to
    // the window, scaled and converted in one pass (CFrameFitter).
    GstCapsRef frameCaps(gst_caps_from_string("video/x-raw, format=(string){ I420, NV12 }"));
    // One frame waits in the sink at most: the viewer shows the newest one anyway.
    g_object_set(renderer_[i].get(), "caps", frameCaps.get(), "sync", TRUE, "qos", kFrameSinkQos,
                 "max-lateness", kFrameSinkMaxLatenessNs, "max-buffers", 1u, "enable-last-sample",
                 FALSE, nullptr);
    frames_[i] = std::make_unique<FrameSlot>();
    frames_[i]->owner = this;
    frames_[i]->channel = i;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = [](GstAppSink* sink, gpointer slot) {
        return OnNewPreroll(GST_ELEMENT(sink), slot);
    };
    callbacks.new_sample = [](GstAppSink* sink, gpointer slot) {
        return OnNewSample(GST_ELEMENT(sink), slot);
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(renderer_[i].get()), &callbacks, frames_[i].get(),
                               nullptr);
    // Where the display server can read frames from shared memory, the fitted frames are
    // written there (the viewer then hands the server their place instead of their pixels).
    CVideoOutput::WantsSharedFrames();
    frameSizeAsked_[i] = QSize();
    FitFramesToViewer(i);

    // The sink waits for each frame's time on the clock; a few decoded frames between it and
    // the decoder let the decoder go on meanwhile (a 4K stream at twice the speed needs every
    // moment of it).
    GstElementRef ready = MakeElement("queue", nullptr);
    if (!ready) {
        return false;
    }
    g_object_set(ready.get(), "max-size-buffers", kReadyFrames, "max-size-bytes", 0u,
                 "max-size-time", guint64(0), nullptr);
    gst_bin_add_many(GST_BIN(pipeline_.get()), videoDecoder_[i].get(), ready.get(),
                     converter_[i].get(), renderer_[i].get(), nullptr);
    gst_element_link(videoDecoder_[i].get(), ready.get());
    GstElement* decoded = ready.get();
    if (pictureFilter_[i]) {
        gst_bin_add(GST_BIN(pipeline_.get()), pictureFilter_[i].get());
        gst_element_link(ready.get(), pictureFilter_[i].get());
        decoded = pictureFilter_[i].get();
    }
    // What leaves the picture filter is the whole frame as shown (brightness included): what a
    // capture takes.
    fullFrames_[i] = std::make_unique<CFullFrameKeeper>();
    GstPadRef filtered(gst_element_get_static_pad(decoded, "src"));
    fullFrames_[i]->Attach(filtered.get());
    if (Connect(source_->Element(), videoDecoder_[i].get())) {
        gst_element_link_many(decoded, converter_[i].get(), renderer_[i].get(), nullptr);
    }
    WatchForEndPicture(i);
    return true;
}

bool CGraphCore::Connect(GstElement* upstream, GstElement* downstream) {
    // The source's free outputs in order, at most three attempts; an output fits when its
    // stream can enter the downstream element. Each source output gets a queue of its own
    // so that a branch waiting for its first frame never holds up the others.
    GstPadRef input(gst_element_get_static_pad(downstream, "sink"));
    if (!input || gst_pad_is_linked(input.get()))
        return false;
    GstCapsRef accepted(gst_pad_query_caps(input.get(), nullptr));
    int attempts = 0;
    for (GstPad* output : SourceOutputs()) {
        if (gst_pad_is_linked(output))
            continue;
        if (++attempts > 3)
            break;
        GstCaps* caps = OutputCaps(GST_PAD_NAME(output));
        if (!caps || !accepted || !gst_caps_can_intersect(caps, accepted.get()))
            continue;
        GstElementRef queue = MakeOutputQueue(kBranchQueueNs);
        if (!queue)
            return false;
        gst_bin_add(GST_BIN(pipeline_.get()), queue.get());
        GstPadRef queueInput(gst_element_get_static_pad(queue.get(), "sink"));
        if (gst_pad_link(output, queueInput.get()) == GST_PAD_LINK_OK &&
            gst_element_link(queue.get(), downstream)) {
            return true;
        }
        gst_bin_remove(GST_BIN(pipeline_.get()), queue.get());
    }
    (void)upstream;
    return false;
}

void CGraphCore::DrainUnconnectedOutputs() {
    // Outputs nobody renders (telemetry, an unshown video) are taken and dropped, so the
    // demuxer never meets an unlinked pad. A sink waits in the paused state even when it
    // keeps no time, so each drain gets a queue; the demuxer feeds its outputs in time order,
    // which keeps that queue as short as the shown branches' queues.
    for (GstPad* output : SourceOutputs()) {
        if (gst_pad_is_linked(output))
            continue;
        GstElementRef queue = MakeOutputQueue(0);
        GstElementRef drain = MakeElement("fakesink", nullptr);
        if (!queue || !drain)
            continue;
        g_object_set(drain.get(), "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_.get()), queue.get(), drain.get(), nullptr);
        GstPadRef input(gst_element_get_static_pad(queue.get(), "sink"));
        if (gst_pad_link(output, input.get()) == GST_PAD_LINK_OK)
            gst_element_link(queue.get(), drain.get());
    }
}

bool CGraphCore::Cue() {
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        !WaitUntilSettled(kCueTimeoutMs)) {
        NoteError(QStringLiteral("The recording does not start."));
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        return false;
    }
    state_ = kStopped;
    built_ = true;
    Duration100ns();
    return true;
}

bool CGraphCore::WaitUntilSettled(int timeoutMs) {
    if (!pipeline_)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (errorSeen_)
            return false;
        const GstStateChangeReturn result =
            gst_element_get_state(pipeline_.get(), nullptr, nullptr, 10 * GST_MSECOND);
        if (result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL)
            return !errorSeen_;
        if (result == GST_STATE_CHANGE_FAILURE)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

void CGraphCore::Teardown() {
    state_ = kStopped;
    if (pipeline_) {
        // Stopping joins every streaming thread; after it no callback can reach this core.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
    if (bus_) {
        gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
        // Messages left on the bus hold their senders, and so the pipeline itself.
        gst_bus_set_flushing(bus_.get(), TRUE);
    }
    for (int i = 0; i < 2; ++i) {
        if (renderer_[i]) {
            GstAppSinkCallbacks none{};
            gst_app_sink_set_callbacks(GST_APP_SINK(renderer_[i].get()), &none, nullptr, nullptr);
        }
    }
    for (auto& keeper : fullFrames_) {
        keeper.reset();
    }
    for (int i = 0; i < 2; ++i) {
        endPictureWatch_[i][0].Remove();
        endPictureWatch_[i][1].Remove();
    }
    for (GstElementRef* element : {&audioRenderer_, &renderer_[0], &renderer_[1], &videoDecoder_[0],
                                   &videoDecoder_[1], &audioDecoder_, &pictureFilter_[0],
                                   &pictureFilter_[1], &converter_[0], &converter_[1], &volume_}) {
        element->Reset();
    }
    source_.reset();
    bus_.Reset();
    pipeline_.Reset();
    outputCaps_.clear();
    for (auto& slot : frames_)
        slot.reset();
    if (QCoreApplication::instance()) {
        QCoreApplication::removePostedEvents(this, FrameEventType());
        QCoreApplication::removePostedEvents(this, EndPictureEventType());
    }
    built_ = false;
    durationCache_ = 0;
    appliedRate_ = 1.0;
}

bool CGraphCore::Seek(int64_t positionNs, double rate) {
    if (!pipeline_)
        return false;
    GstEvent* seek = gst_event_new_seek(
        rate, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        std::max<int64_t>(positionNs, 0), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    if (!gst_element_send_event(pipeline_.get(), seek))
        return false;
    appliedRate_ = rate;
    ended_ = false;
    endPictureNs_ = -1;
    // Until a frame of the new position is shown, the position is the one sent.
    shownNs_[0] = shownNs_[1] = -1;
    lastPosition_ = std::max<int64_t>(positionNs, 0) / 100;
    // Until the graph plays again, the position is where it was sent; the sinks of a paused
    // graph may still answer with the frame before.
    positionHeld_ = state_ != kRunning;
    return true;
}

int CGraphCore::Run() {
    if (!ready_)
        return kNotReady;
    if (state_ != kPaused && state_ != kStopped)
        return kWrongState;
    if (!built_)
        return kFailed;
    const int64_t duration = Duration100ns();
    // At the end also when a position in whole milliseconds is as close as it can get.
    const bool atEnd = ended_ || (duration > 0 && Position100ns() > duration - 10000);

    float rate = 1.0f;
    if (rate_ != 1.0f) {
        rate = rate_;
        if (!(rate <= 2.0f))
            rate = 2.0f;
        if (!(rate >= 0.5f))
            rate = 0.5f;
        rate_ = rate;
    }
    if (atEnd) {
        Seek(0, rate);
    } else if (rate != appliedRate_) {
        // The rate travels with a seek to where the picture stands.
        Seek(Position100ns() * 100, rate);
    }
    positionHeld_ = false;
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return kFailed;
    state_ = kRunning;
    return kOk;
}

int CGraphCore::Pause() {
    if (!ready_)
        return kNotReady;
    if (!built_)
        return kFailed;
    Position100ns();  // keep where it stood
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return kFailed;
    state_ = kPaused;
    return kOk;
}

int CGraphCore::Stop() {
    if (!ready_)
        return kNotReady;
    if (state_ != kRunning && state_ != kPaused)
        return kWrongState;
    if (!built_)
        return kFailed;
    // Stopped keeps the graph cued (paused with its picture), as after the build.
    Position100ns();
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return kFailed;
    state_ = kStopped;
    return kOk;
}

bool CGraphCore::SetPosition100ns(int64_t position) {
    if (!pipeline_ || !built_)
        return false;
    return Seek(std::max<int64_t>(position, 0) * 100, appliedRate_);
}

int64_t CGraphCore::Position100ns() {
    if (!built_)
        return 0;
    const int64_t duration = Duration100ns();
    if (ended_ && duration > 0)
        return duration;
    if (positionHeld_)
        return duration > 0 ? Clamp64(lastPosition_, 0, duration) : lastPosition_;
    // Where the front's picture shown stands: on a machine that falls behind, the displays
    // follow the picture, not the clock. Before its first frame (or one of the new position
    // after a seek) the first picture's sink says; the pipeline as a whole would answer with
    // the stream furthest ahead.
    gint64 position = -1;
    GstElement* shown = renderer_[0] ? renderer_[0].get() : pipeline_.get();
    if (shownNs_[0] >= 0) {
        lastPosition_ = shownNs_[0] / 100;
    } else if (gst_element_query_position(shown, GST_FORMAT_TIME, &position) && position >= 0) {
        lastPosition_ = position / 100;
    }
    if (duration > 0)
        lastPosition_ = Clamp64(lastPosition_, 0, duration);
    return lastPosition_;
}

int64_t CGraphCore::Duration100ns() {
    if (durationCache_ > 0)
        return durationCache_;
    if (!built_ || !pipeline_)
        return 0;
    gint64 duration = -1;
    if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &duration) && duration > 0) {
        durationCache_ = duration / 100;
    }
    return durationCache_;
}

double CGraphCore::PlayingRate() {
    if (!pipeline_ || !built_)
        return 1.0;
    GstQuery* query = gst_query_new_segment(GST_FORMAT_TIME);
    double rate = appliedRate_;
    if (gst_element_query(renderer_[0] ? renderer_[0].get() : pipeline_.get(), query)) {
        gst_query_parse_segment(query, &rate, nullptr, nullptr, nullptr);
    }
    gst_query_unref(query);
    return rate;
}

bool CGraphCore::SetBrightness(int channel, int value) {
    if (channel < 1 || channel > 2 || !pictureFilter_[channel - 1])
        return false;
    GstElement* filter = pictureFilter_[channel - 1].get();
    gdouble level = 0.0;
    g_object_get(filter, "brightness", &level, nullptr);
    if (level == BrightnessLevel(value))
        return true;
    g_object_set(filter, "brightness", BrightnessLevel(value), nullptr);
    // A graph that does not run shows its cued picture, which has passed the filter already:
    // it goes through again with the new value.
    if (built_ && state_ != kRunning)
        ShowPictureAt(Position100ns() * 100);
    return true;
}

void CGraphCore::SetVolume(int percent) {
    volumePercent_ = std::clamp(percent, 0, 100);
    if (volume_)
        g_object_set(volume_.get(), "volume", volumePercent_ / 100.0, nullptr);
}

uint64_t CGraphCore::FramesDropped(int channel) const {
    if (channel < 0 || channel > 1 || !renderer_[channel])
        return 0;
    GstStructure* stats = nullptr;
    g_object_get(renderer_[channel].get(), "stats", &stats, nullptr);
    guint64 dropped = 0;
    if (stats != nullptr) {
        gst_structure_get_uint64(stats, "dropped", &dropped);
        gst_structure_free(stats);
    }
    return dropped;
}

int CGraphCore::ReadTelemetryLine(char* buffer, int* size, int* timeMs) {
    if (!source_)
        return CTelemetryTrackReader::kNoMoreLines;
    return source_->ReadTelemetryLine(buffer, size, timeMs);
}

bool CGraphCore::CaptureFrame(int stream, QImage* image) {
    if (!image || stream < 0 || stream > 1 || (stream == 1 && windowCount_ != 2))
        return false;
    // The whole frame as decoded and filtered, not the viewer-sized one that is painted.
    if (const CFullFrameKeeper* keeper = fullFrames_[stream].get()) {
        QImage picture = keeper->Picture();
        if (!picture.isNull()) {
            *image = std::move(picture);
            return true;
        }
    }
    FrameSlot* slot = frames_[stream].get();
    if (!slot)
        return false;
    GstSampleRef sample;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        sample = GstSampleRef::Share(slot->newest.get());
    }
    const QImage shared = ImageOfSample(std::move(sample));
    if (shared.isNull())
        return false;
    *image = shared.copy();  // the caller's picture owns its pixels
    return !image->isNull();
}

void CGraphCore::SetWindows(CVrkViewer* window1, CVrkViewer* window2) {
    outputs_[0].SetViewer(window1);
    outputs_[1].SetViewer(window2);
    for (auto& slot : frames_) {
        if (slot) {
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->deliveryPending = static_cast<bool>(slot->newest);
        }
    }
    DeliverFrames();
}

void CGraphCore::RepaintVideo() {
    if (CVideoOutput* output = OutputOfChannel(0))
        output->Repaint();
    if (CVideoOutput* output = OutputOfChannel(1))
        output->Repaint();
}

GstBusSyncReply CGraphCore::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* core = static_cast<CGraphCore*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            core->ended_ = true;
            PostToCore(core, new BusEvent(true, {}));
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            QString text = QString::fromUtf8(error ? error->message : "playback error");
            // A failed read says only "Could not read from resource."; what the system said
            // (an input/output error, a file gone) is the last line of the details.
            const QString details = QString::fromUtf8(debug != nullptr ? debug : "");
            const QString systemSaid = QStringLiteral("system error: ");
            const QString last = details.section(QLatin1Char('\n'), -1).trimmed();
            if (last.startsWith(systemSaid))
                text += QLatin1Char(' ') + last.mid(systemSaid.size());
            g_free(debug);
            if (error)
                g_error_free(error);
            core->NoteError(text);
            core->errorSeen_ = true;
            // A stream that cannot go on is at its end: the player stops it as at the end.
            core->ended_ = true;
            PostToCore(core, new BusEvent(false, text));
            break;
        }
        default:
            break;
    }
    // A dropped message is the handler's to release.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstFlowReturn CGraphCore::OnNewSample(GstElement* sink, gpointer slot) {
    StoreFrame(static_cast<FrameSlot*>(slot),
               GstSampleRef(gst_app_sink_pull_sample(GST_APP_SINK(sink))));
    return GST_FLOW_OK;
}

GstFlowReturn CGraphCore::OnNewPreroll(GstElement* sink, gpointer slot) {
    StoreFrame(static_cast<FrameSlot*>(slot),
               GstSampleRef(gst_app_sink_pull_preroll(GST_APP_SINK(sink))));
    return GST_FLOW_OK;
}

void CGraphCore::StoreFrame(FrameSlot* slot, GstSampleRef delivered) {
    if (!slot || !delivered)
        return;
    // The frame as the viewer paints it, in a sample of our own (the sink reuses the one it
    // hands out and must find it unshared).
    const int64_t streamNs = StreamTimeOf(delivered.get());
    GstSampleRef sample = slot->fitter.Fit(delivered.get());
    delivered.Reset();
    if (!sample)
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->pictureSinceFlush = true;
        slot->newest = std::move(sample);
        slot->newestStreamNs = streamNs;
        slot->newestFlushes = slot->flushes;
        post = !slot->deliveryPending;
        slot->deliveryPending = true;
    }
    if (post)
        PostToCore(slot->owner, new QEvent(FrameEventType()));
}

void CGraphCore::DeliverFrames() {
    CVideoOutput::ForgetFreedFrames();
    for (int i = 0; i < 2; ++i) {
        FrameSlot* slot = frames_[i].get();
        if (!slot)
            continue;
        GstSampleRef sample;
        int64_t streamNs = -1;
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            if (!slot->deliveryPending)
                continue;
            slot->deliveryPending = false;
            sample = GstSampleRef::Share(slot->newest.get());
            streamNs = slot->newestFlushes == slot->flushes ? slot->newestStreamNs : -1;
        }
        CVideoOutput& output = outputs_[i];
        if (output.Viewer() != nullptr) {
            output.Show(ImageOfSample(std::move(sample)));
            if (streamNs >= 0)
                shownNs_[i] = streamNs;
        }
        // A viewer that changed size (or screen) gets frames of its new size from here on.
        FitFramesToViewer(i);
    }
}

CVideoOutput* CGraphCore::OutputOfChannel(int i) {
    if (i == 0 && windowCount_ >= 1)
        return &outputs_[0];
    if (i == 1 && windowCount_ == 2)
        return &outputs_[1];
    return nullptr;
}

void CGraphCore::FitFramesToViewer(int i) {
    if (i < 0 || i > 1 || !frames_[i])
        return;
    const CVideoOutput* output = OutputOfChannel(i);
    const QSize size = output != nullptr ? output->FrameSize() : QSize();
    if (size == frameSizeAsked_[i] && frameSizeAsked_[i].isValid())
        return;
    frameSizeAsked_[i] = size;
    // Taken by the next frame fitted; a frame of the old size that is on its way is shown as
    // before (the viewer stretches it), nothing has to be negotiated again.
    frames_[i]->fitter.SetSize(size.width(), size.height());
}

void CGraphCore::WatchForEndPicture(int channel) {
    FrameSlot* slot = frames_[channel].get();
    GstPadRef coded(gst_element_get_static_pad(videoDecoder_[channel].get(), "sink"));
    GstPadRef shown(gst_element_get_static_pad(renderer_[channel].get(), "sink"));
    if (!slot || !coded || !shown)
        return;
    // The slot outlives every streaming thread and the probes (see Teardown).
    const auto watched = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                      GST_PAD_PROBE_TYPE_EVENT_FLUSH);
    endPictureWatch_[channel][0] =
        GstPadProbe(coded.get(), watched, &CGraphCore::OnCodedInput, slot);
    endPictureWatch_[channel][1] =
        GstPadProbe(shown.get(),
                    static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                 GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                    &CGraphCore::OnFrameSinkEvent, slot);
}

GstPadProbeReturn CGraphCore::OnCodedInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* slot = static_cast<FrameSlot*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
        if (GST_CLOCK_TIME_IS_VALID(pts)) {
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->lastCodedNs = std::max(slot->lastCodedNs, static_cast<int64_t>(pts));
        }
    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->lastCodedNs = -1;
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CGraphCore::OnFrameSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* slot = static_cast<FrameSlot*>(data);
    switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
        case GST_EVENT_FLUSH_STOP: {
            std::lock_guard<std::mutex> lock(slot->mutex);
            ++slot->flushes;
            slot->pictureSinceFlush = false;
            break;
        }
        case GST_EVENT_EOS: {
            // The decoder drops pictures before the segment's start, so a seek at or beyond the
            // last picture ends the stream with none: the core is asked to show that picture.
            std::lock_guard<std::mutex> lock(slot->mutex);
            if (!slot->pictureSinceFlush && slot->lastCodedNs >= 0) {
                PostToCore(slot->owner,
                           new EndPictureEvent(slot, slot->flushes, slot->lastCodedNs));
            }
            break;
        }
        default:
            break;
    }
    return GST_PAD_PROBE_OK;
}

void CGraphCore::ShowEndPicture(void* slotId, uint64_t flushes, int64_t codedNs) {
    if (!built_ || state_ == kRunning || codedNs == endPictureNs_)
        return;  // playing on, or the picture was asked for once already
    for (const auto& slot : frames_) {
        if (slot.get() != slotId)
            continue;
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            if (slot->flushes != flushes || slot->pictureSinceFlush)
                return;  // a newer seek came meanwhile
        }
        ShowPictureAt(codedNs);
        endPictureNs_ = codedNs;
        return;
    }
}

void CGraphCore::ShowPictureAt(int64_t positionNs) {
    // The position stays where it was asked to be; only the picture is fetched anew.
    const int64_t held = Position100ns();
    if (Seek(positionNs, appliedRate_))
        lastPosition_ = held;
}

bool CGraphCore::event(QEvent* event) {
    if (event->type() == FrameEventType()) {
        DeliverFrames();
        return true;
    }
    if (event->type() == EndPictureEventType()) {
        auto* end = static_cast<EndPictureEvent*>(event);
        ShowEndPicture(end->Slot(), end->Flushes(), end->CodedNs());
        return true;
    }
    if (event->type() == BusEventType()) {
        auto* bus = static_cast<BusEvent*>(event);
        if (bus->Ended()) {
            emit Ended();
        } else {
            emit Failed(bus->Text());
        }
        return true;
    }
    return QObject::event(event);
}
