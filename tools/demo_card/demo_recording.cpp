/*
 * Builds a GStreamer pipeline that generates a test picture, ticking sound and telemetry text,
 * muxes them into one recording and runs it to the end. A request is checked first, then the
 * installed elements, and only then is the pipeline put together. The functions that add a track
 * share one chain builder and return the last element of their chain for the caller to link to the
 * muxer. Build failures collect in that builder and are looked at between stages, while failures
 * during the run arrive as messages on the pipeline's bus. The result is written under a temporary
 * name and renamed once the run has succeeded.
 */
#include "demo_recording.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The factory name is what gets looked up in the registry; the package name serves only as a hint
// in the message.
struct ElementNeed {
    const char* factory;
    const char* package;
};

// These are needed whatever the codec and sound, including appsrc for the telemetry text. An
// element newly made by the track functions belongs in these tables too, or its absence shows up
// only later, without a package name.
constexpr ElementNeed kVideoElements[] = {
    {"videotestsrc", "gstreamer1.0-plugins-base"},
    {"capsfilter", "libgstreamer1.0-0"},
    {"timeoverlay", "gstreamer1.0-x"},
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"queue", "libgstreamer1.0-0"},
    {"appsrc", "gstreamer1.0-plugins-base"},
    {"filesink", "libgstreamer1.0-0"},
};
constexpr ElementNeed kH264Elements[] = {
    {"x264enc", "gstreamer1.0-plugins-ugly"},
    {"h264parse", "gstreamer1.0-plugins-bad"},
};
constexpr ElementNeed kH265Elements[] = {
    {"x265enc", "gstreamer1.0-plugins-bad"},
    {"h265parse", "gstreamer1.0-plugins-bad"},
};
// The muxer is listed with the sound because the sound decides which one is used: qtmux for PCM,
// mp4mux for AAC or silence.
constexpr ElementNeed kAacElements[] = {
    {"audiotestsrc", "gstreamer1.0-plugins-base"},
    {"audioconvert", "gstreamer1.0-plugins-base"},
    {"avenc_aac", "gstreamer1.0-libav"},
    {"mp4mux", "gstreamer1.0-plugins-good"},
};
constexpr ElementNeed kPcmElements[] = {
    {"audiotestsrc", "gstreamer1.0-plugins-base"},
    {"audioconvert", "gstreamer1.0-plugins-base"},
    {"qtmux", "gstreamer1.0-plugins-good"},
};
constexpr ElementNeed kSilentElements[] = {
    {"mp4mux", "gstreamer1.0-plugins-good"},
};

// Runs twice in one recording, directly and through MissingDemoElements; initialising GStreamer
// again is harmless.
bool GstReady(std::string* error) {
    GError* gerror = nullptr;
    if (!gst_init_check(nullptr, nullptr, &gerror)) {
        *error = std::string("GStreamer could not be initialised: ") +
                 (gerror ? gerror->message : "unknown reason") + ".";
        if (gerror) {
            g_error_free(gerror);
        }
        return false;
    }
    return true;
}

// The array length is deduced from the table, so tables can grow without a count to maintain.
// Results are appended, which lets several tables feed one list.
template <size_t N>
void CollectMissing(const ElementNeed (&needs)[N], std::vector<std::string>* missing) {
    for (const ElementNeed& need : needs) {
        GstElementFactory* factory = gst_element_factory_find(need.factory);
        if (factory) {
            // The lookup hands back a reference of its own, which has to be dropped.
            gst_object_unref(factory);
            continue;
        }
        const std::string text = std::string(need.factory) + " (" + need.package + ")";
        if (std::find(missing->begin(), missing->end(), text) == missing->end()) {
            missing->push_back(text);
        }
    }
}

struct GstObjectDeleter {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using PipelineHolder = std::unique_ptr<GstElement, GstObjectDeleter>;
using BusHolder = std::unique_ptr<GstBus, GstObjectDeleter>;

// Builds a chain of elements inside the pipeline; every failure is kept for one report.
class ChainBuilder {
public:
    // The pipeline is borrowed: it must outlive the builder's use, and the elements made here
    // belong to it.
    explicit ChainBuilder(GstElement* pipeline) : pipeline_(pipeline) {}

    // Returns null after recording the failure. The bin takes over the new element's floating
    // reference, so the returned pointer is borrowed and must not be unreferenced by the caller.
    GstElement* Make(const char* factory) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (!element) {
            Fail(std::string("the GStreamer element \"") + factory + "\" could not be created");
            return nullptr;
        }
        gst_bin_add(GST_BIN(pipeline_), element);
        return element;
    }

    GstElement* Caps(const char* capsText) {
        GstElement* filter = Make("capsfilter");
        if (filter) {
            GstCaps* caps = gst_caps_from_string(capsText);
            g_object_set(filter, "caps", caps, nullptr);
            // The filter holds its own reference to the caps by now, so ours is released.
            gst_caps_unref(caps);
        }
        return filter;
    }

    void Link(GstElement* a, GstElement* b) {
        // A null element was already reported when it could not be made, so it is passed over
        // here. This lets callers link first and check Ok() afterwards.
        if (a && b && !gst_element_link(a, b)) {
            Fail(std::string("could not link ") + GST_ELEMENT_NAME(a) + " to " +
                 GST_ELEMENT_NAME(b));
        }
    }

    // Links src to a new request pad of the muxer.
    void LinkToMux(GstElement* src, GstElement* mux, const char* padTemplate,
                   guint trakTimescale = 0) {
        // A track function returns null only after a failure has been recorded, so nothing more
        // needs reporting.
        if (!src || !mux) {
            return;
        }
        GstPad* sinkPad = gst_element_request_pad_simple(mux, padTemplate);
        GstPad* srcPad = gst_element_get_static_pad(src, "src");
        if (!sinkPad || !srcPad || gst_pad_link(srcPad, sinkPad) != GST_PAD_LINK_OK) {
            Fail(std::string("could not connect a stream to the muxer's ") + padTemplate + " pad");
        } else if (trakTimescale) {
            // The time scale is a property of the muxer's pad, not of the muxer, so it is set here
            // while the pad is at hand. Zero leaves the choice to the muxer.
            g_object_set(sinkPad, "trak-timescale", trakTimescale, nullptr);
        }
        if (srcPad) {
            gst_object_unref(srcPad);
        }
        if (sinkPad) {
            gst_object_unref(sinkPad);
        }
    }

    void Fail(const std::string& message) {
        // The first failure wins; later ones are often just its consequences.
        if (error_.empty()) {
            error_ = message;
        }
    }
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    GstElement* pipeline_;
    std::string error_;
};

// Makes one channel's chain from test picture to parsed video and returns its closing queue, not
// yet linked to the muxer. The source stops after `frames` pictures, and that ends the stream.
// `epoch` stays the caller's.
GstElement* AddVideoTrack(ChainBuilder& b, const DemoRecordingSpec& spec, DemoChannel channel,
                          GDateTime* epoch, int frames) {
    GstElement* src = b.Make("videotestsrc");
    GstElement* caps = b.Caps(("video/x-raw,format=I420,width=" + std::to_string(spec.width) +
                               ",height=" + std::to_string(spec.height) + ",framerate=" +
                               std::to_string(spec.fps) + "/1,pixel-aspect-ratio=1/1")
                                  .c_str());
    // Queues split the work into threads: picture, overlays and encoder run side by side.
    GstElement* rawQueue = b.Make("queue");
    GstElement* elapsed = b.Make("timeoverlay");
    GstElement* clock = b.Make("timeoverlay");
    GstElement* convert = b.Make("videoconvert");
    GstElement* encodeQueue = b.Make("queue");
    const bool h265 = spec.codec == DemoVideoCodec::kH265;
    GstElement* encoder = b.Make(h265 ? "x265enc" : "x264enc");
    GstElement* parse = b.Make(h265 ? "h265parse" : "h264parse");
    GstElement* queue = b.Make("queue");
    // Setting properties on a null element would fail, so the check comes before the first of
    // them.
    if (!b.Ok()) {
        return nullptr;
    }
    const bool rear = channel == DemoChannel::kRear;
    // A moving picture, so that playing and seeking are visible: scrolling bars in front,
    // a bouncing ball behind.
    g_object_set(src, "num-buffers", frames, nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "pattern", rear ? "ball" : "smpte");
    if (!rear) {
        // Pixels moved per frame grow with the width: 2 at 320 wide, 24 at 3840, so the bars cross
        // the picture in the same time. Below 160 the division gives 0, and the minimum of 1 keeps
        // them moving.
        g_object_set(src, "horizontal-speed", std::max(1, spec.width / 160), nullptr);
    }
    g_object_set(elapsed, "text", rear ? "REAR" : "FRONT", "shaded-background", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(elapsed), "halignment", "left");
    gst_util_set_object_arg(G_OBJECT(elapsed), "valignment", "top");
    // The recording's own wall clock, like the camera stamps it into the picture.
    g_object_set(clock, "show-times-as-dates", TRUE, "datetime-epoch", epoch, "datetime-format",
                 "%Y-%m-%d %H:%M:%S", "shaded-background", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(clock), "halignment", "right");
    gst_util_set_object_arg(G_OBJECT(clock), "valignment", "bottom");
    // A key frame every second keeps seeking quick.
    // About 0.4 bit per pixel: the fastest encoder preset needs that much for the moving
    // pattern and the overlaid clocks to stay readable; the files stay small at test sizes.
    const guint kbps = static_cast<guint>(std::clamp<int64_t>(
        static_cast<int64_t>(spec.width) * spec.height * spec.fps / 2500, 200, 40000));
    // The bitrate is in kbit/s: 320x180 at 30 frames per second gives 691, while 3840x2160 at 30
    // would give 99532 and is held at 40000. The product is taken in 64 bits because the largest
    // allowed size and rate exceed an int.
    if (h265) {
        // As a camera writes it: no B-frames, so decoding order is showing order.
        g_object_set(encoder, "key-int-max", static_cast<gint>(spec.fps), "bitrate", kbps,
                     "option-string", "bframes=0", nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "log-level", "none");
    } else {
        g_object_set(encoder, "key-int-max", static_cast<guint>(spec.fps), "bframes", 0u, "bitrate",
                     kbps, nullptr);
    }
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    b.Link(src, caps);
    b.Link(caps, rawQueue);
    b.Link(rawQueue, elapsed);
    b.Link(elapsed, clock);
    b.Link(clock, convert);
    b.Link(convert, encodeQueue);
    b.Link(encodeQueue, encoder);
    b.Link(encoder, parse);
    b.Link(parse, queue);
    return queue;
}

GstElement* AddSoundTrack(ChainBuilder& b, const DemoRecordingSpec& spec) {
    constexpr int kRate = 48000;
    // A buffer of 4800 samples lasts exactly 0.1 s, so the number of buffers below is the duration
    // in tenths of a second.
    constexpr int kSamplesPerBuffer = kRate / 10;
    GstElement* src = b.Make("audiotestsrc");
    GstElement* convert = b.Make("audioconvert");
    // The encoder picks its own sample format; PCM is stored as 16-bit little-endian samples.
    GstElement* caps =
        b.Caps(spec.sound == DemoSound::kPcm
                   ? "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"
                   : "audio/x-raw,rate=48000,channels=1");
    // `last` is whatever feeds the closing queue: the caps filter for PCM, the encoder for AAC.
    GstElement* last = caps;
    if (spec.sound == DemoSound::kAac) {
        GstElement* encoder = b.Make("avenc_aac");
        if (encoder) {
            g_object_set(encoder, "bitrate", 64000, nullptr);
        }
        b.Link(caps, encoder);
        last = encoder;
    }
    GstElement* queue = b.Make("queue");
    if (!b.Ok()) {
        return nullptr;
    }
    // A soft tick every second: easy to hear whether sound keeps in step with the picture.
    const int buffers = (spec.durationMs + 99) / 100;
    // The buffer count is rounded up, so 6000 ms takes 60 buffers and 6050 ms takes 61; sound can
    // run up to 99 ms past the requested length.
    g_object_set(src, "num-buffers", buffers, "samplesperbuffer", kSamplesPerBuffer, "volume", 0.3,
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "wave", "ticks");
    b.Link(src, convert);
    b.Link(convert, caps);
    b.Link(last, queue);
    return queue;
}

// Queues the whole telemetry text before the pipeline starts, so no thread has to feed it during
// the run. A byte limit of 0 means unlimited, which suits a queue that nothing drains yet.
GstElement* AddTelemetryTrack(ChainBuilder& b, const DemoRecordingSpec& spec) {
    GstElement* src = b.Make("appsrc");
    if (!src) {
        return nullptr;
    }
    GstCaps* caps = gst_caps_from_string("text/x-raw,format=utf8");
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "max-bytes", G_GUINT64_CONSTANT(0),
                 nullptr);
    gst_caps_unref(caps);
    const std::vector<DemoTelemetryLine> lines = MakeDemoTelemetry(
        spec.scenario, spec.start, spec.durationMs, spec.driveOffsetMs, spec.storyMs);
    // Each line lasts until the next one, so the muxer has no gaps to fill with empty samples.
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines at 0, 1, 2 and 100 ms last 1, 1, 98 ms and so on; the last one runs to the end of
        // the recording.
        const int64_t begin = lines[i].timeMs;
        const int64_t end = i + 1 < lines.size() ? lines[i + 1].timeMs : spec.durationMs;
        // The text is copied because `lines` is gone when this function returns, while the buffers
        // wait in the source.
        GstBuffer* buffer = gst_buffer_new_memdup(lines[i].text.data(), lines[i].text.size());
        GST_BUFFER_PTS(buffer) = begin * GST_MSECOND;
        GST_BUFFER_DTS(buffer) = begin * GST_MSECOND;
        GST_BUFFER_DURATION(buffer) = std::max<int64_t>(1, end - begin) * GST_MSECOND;
        // Pushing gives the buffer away even when it fails, so it is not released here.
        if (gst_app_src_push_buffer(GST_APP_SRC(src), buffer) != GST_FLOW_OK) {
            b.Fail("the telemetry lines could not be queued");
            return nullptr;
        }
    }
    // Without this the muxer would keep waiting for more text and the recording would never
    // finish.
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    return src;
}

std::string BusErrorText(GstMessage* message) {
    GError* gerror = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &gerror, &debug);
    std::string text =
        std::string("GStreamer reported an error in ") +
        (GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?") + ": " +
        (gerror ? gerror->message : "unknown error");
    if (gerror) {
        g_error_free(gerror);
    }
    g_free(debug);
    return text + ".";
}

// Reports the first rule that is broken. Even sizes matter because I420 stores colour at half the
// width and height. The start time is not checked here but when it is converted in
// WriteDemoRecording.
bool CheckSpec(const DemoRecordingSpec& spec, std::string* error) {
    if (spec.path.empty()) {
        *error = "No file name was given for the recording.";
    } else if (spec.durationMs < 100 || spec.durationMs > 24 * 3600 * 1000) {
        *error = "The recording must last between 0.1 seconds and 24 hours.";
    } else if (spec.width < 16 || spec.height < 16 || spec.width > 7680 || spec.height > 4320 ||
               spec.width % 2 || spec.height % 2) {
        *error = "The picture size must be even and between 16x16 and 7680x4320.";
    } else if (spec.fps < 1 || spec.fps > 120) {
        *error = "The frame rate must be between 1 and 120.";
    } else if (spec.videoTracks != 1 && spec.videoTracks != 2) {
        *error = "A recording has one or two video tracks.";
    } else {
        return true;
    }
    return false;
}

// Swaps the extension for ".part" in the same folder, so the later rename stays on one file
// system. A dot before the last slash belongs to a folder: "a.b/clip" becomes "a.b/clip.part".
std::string PartPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, stem) + ".part";
}

int AutomaticTimeoutMs(const DemoRecordingSpec& spec) {
    // Generous: the encoder runs far faster than real time at these settings, but a loaded
    // machine must not turn a long recording into a false failure.
    const double pixels =
        static_cast<double>(spec.width) * spec.height * spec.fps * spec.videoTracks;
    // H.265 takes several times the work of H.264 at the same settings.
    const double codecCost = spec.codec == DemoVideoCodec::kH265 ? 4.0 : 1.0;
    // The load is measured against 1280x720 at 30 frames per second and never counts as less than
    // 1. The default 320x180 recording of 6 s gets 60 + 4 x 6 = 84 s; 3840x2160 in H.265 has a
    // factor of 36 and gets 924 s.
    const double factor = std::max(1.0, codecCost * pixels / (1280.0 * 720.0 * 30.0));
    const double ms = 60000.0 + 4.0 * spec.durationMs * factor;
    // The cap keeps the value within an int.
    return static_cast<int>(std::min(ms, 2.0e9));
}

}  // namespace

std::vector<std::string> MissingDemoElements(DemoSound sound, DemoVideoCodec codec) {
    std::vector<std::string> missing;
    std::string ignored;
    // Without a working GStreamer no element can be looked up, so the library itself is the single
    // entry.
    if (!GstReady(&ignored)) {
        missing.emplace_back("gstreamer (libgstreamer1.0-0)");
        return missing;
    }
    CollectMissing(kVideoElements, &missing);
    if (codec == DemoVideoCodec::kH265) {
        CollectMissing(kH265Elements, &missing);
    } else {
        CollectMissing(kH264Elements, &missing);
    }
    if (sound == DemoSound::kAac) {
        CollectMissing(kAacElements, &missing);
    } else if (sound == DemoSound::kPcm) {
        CollectMissing(kPcmElements, &missing);
    } else {
        CollectMissing(kSilentElements, &missing);
    }
    return missing;
}

bool WriteDemoRecording(const DemoRecordingSpec& spec, std::string* error) {
    std::string scratch;
    if (!error) {
        error = &scratch;
    }
    error->clear();
    if (!CheckSpec(spec, error) || !GstReady(error)) {
        return false;
    }
    const std::vector<std::string> missing = MissingDemoElements(spec.sound, spec.codec);
    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing) {
            list += (list.empty() ? "" : ", ") + m;
        }
        *error = "GStreamer elements needed for the recording are missing: " + list + ".";
        return false;
    }

    // Written under a name without the video extension first, so that an interrupted run never
    // leaves something that looks like a recording.
    const std::string partPath = PartPath(spec.path);
    PipelineHolder pipeline(gst_pipeline_new("demo-recording"));
    ChainBuilder b(pipeline.get());
    // PCM sound needs the QuickTime flavour of the muxer; the file stays an ISO media file that
    // every reader of MP4 understands.
    GstElement* mux = b.Make(spec.sound == DemoSound::kPcm ? "qtmux" : "mp4mux");
    GstElement* sink = b.Make("filesink");
    if (!b.Ok()) {
        *error = b.Error() + ".";
        return false;
    }
    g_object_set(sink, "location", partPath.c_str(), nullptr);
    b.Link(mux, sink);

    GDateTime* epoch = g_date_time_new_local(spec.start.year, spec.start.month, spec.start.day,
                                             spec.start.hour, spec.start.minute, spec.start.second);
    // GLib returns null for a date that does not exist, such as 30 February.
    if (!epoch) {
        *error = "The start date and time of the recording are not a valid local time.";
        return false;
    }
    // Rounded up, so even 100 ms at 1 frame per second gives one frame; 6000 ms at 30 gives 180.
    // The product needs 64 bits for long recordings.
    const int frames =
        static_cast<int>((static_cast<int64_t>(spec.durationMs) * spec.fps + 999) / 1000);
    const DemoChannel second =
        spec.firstChannel == DemoChannel::kFront ? DemoChannel::kRear : DemoChannel::kFront;
    b.LinkToMux(AddVideoTrack(b, spec, spec.firstChannel, epoch, frames), mux, "video_%u");
    if (spec.videoTracks == 2) {
        b.LinkToMux(AddVideoTrack(b, spec, second, epoch, frames), mux, "video_%u");
    }
    // Released only after both tracks are built, and before the check below, so a failed build
    // does not leak it. The clock overlays hold their own references.
    g_date_time_unref(epoch);
    if (spec.sound != DemoSound::kNone) {
        b.LinkToMux(AddSoundTrack(b, spec), mux, "audio_%u");
    }
    // With 1000 units per second, the millisecond times of the telemetry lines are stored exactly.
    b.LinkToMux(AddTelemetryTrack(b, spec), mux, "subtitle_%u", 1000);
    if (!b.Ok()) {
        *error = b.Error() + ".";
        return false;
    }

    bool ok = false;
    BusHolder bus(gst_element_get_bus(pipeline.get()));
    // Starting may go on in the background, so a failure can also turn up later as an error on the
    // bus.
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "The recording pipeline could not be started (is the folder writable?).";
    } else {
        const int timeoutMs = spec.timeoutMs > 0 ? spec.timeoutMs : AutomaticTimeoutMs(spec);
        // The monotonic clock counts microseconds and ignores changes to the system time.
        const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
        for (;;) {
            const gint64 left = deadline - g_get_monotonic_time();
            if (left <= 0) {
                *error = "Writing the recording took longer than " +
                         std::to_string(timeoutMs / 1000) + " seconds and was stopped.";
                break;
            }
            // Waits at most 0.2 s before the deadline is looked at again. Messages of other kinds
            // are discarded by this call, so they do not pile up on the bus.
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus.get(), static_cast<GstClockTime>(std::min<gint64>(left, 200000)) * GST_USECOND,
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (!message) {
                continue;
            }
            // End of stream is posted once the file sink has received it through the muxer, which
            // by then has completed the file.
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                ok = true;
            } else {
                *error = BusErrorText(message);
            }
            gst_message_unref(message);
            break;
        }
    }
    // Stops the streaming threads and closes the file. This must come before the pipeline is
    // released and before the file is renamed or removed.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
    // The rename replaces an existing file of that name in one step.
    if (ok && std::rename(partPath.c_str(), spec.path.c_str()) != 0) {
        *error = "The finished recording could not be moved to " + spec.path + ".";
        ok = false;
    }
    if (!ok) {
        ::unlink(partPath.c_str());
    }
    return ok;
}
