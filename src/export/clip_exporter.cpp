#include "export/clip_exporter.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "export/clip_file_index.h"
#include "export/overlay_painter.h"
#include "foundation/stale_temporaries.h"
#include "playback/gst_support.h"
#include "playback/recording_source.h"
#include "telemetry/telemetry_track_reader.h"

namespace {

constexpr int kProbeTimeoutMs = 5000;
// Bounds of the waits. A running export has no bound as a whole (a long clip takes its time),
// but it must keep writing: one that stops moving for a minute has failed.
constexpr int kPrerollTimeoutMs = 20000;
constexpr int kStallTimeoutMs = 60000;
constexpr int kPollMs = 20;
constexpr auto kQueueFullPrerollLimit = std::chrono::seconds(1);
// How far apart the tracks of a camera's recording may end.
constexpr int64_t kTrackEndsApartNs = 250 * GST_MSECOND;
constexpr int kDefaultAudioRate = 48000;
// The decoders hold back up to about a second of pictures before their first one; the queue
// in front of each lets the other streams of the file go on meanwhile.
constexpr guint64 kDecoderQueueNs = 3 * GST_SECOND;
// How much the encoder side holds, so the decoding side waits for it instead of filling memory.
// The sound may run ahead by as much as the H.264 encoder holds back (its look-ahead and frame
// threads, over a second at large sizes): the muxer takes sound only as far as it has
// pictures, so a shorter sound queue would stop the decoding, and with it the pictures.
constexpr guint64 kQueuedPictures = 4;
constexpr guint64 kQueuedSoundNs = 10 * GST_SECOND;

using Clock = std::chrono::steady_clock;

struct VideoFormat {
    PictureSize size;
    int fpsNumerator = 0;
    int fpsDenominator = 1;
    std::string decoder;  // avdec_h264 / avdec_h265
};

std::optional<VideoFormat> VideoFormatOf(const RecordingStream& stream) {
    GstCaps* caps = stream.caps.get();
    if (caps == nullptr || gst_caps_get_size(caps) == 0) {
        return std::nullopt;
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    VideoFormat format;
    const char* media = gst_structure_get_name(s);
    if (g_str_equal(media, "video/x-h264")) {
        format.decoder = "avdec_h264";
    } else if (g_str_equal(media, "video/x-h265")) {
        format.decoder = "avdec_h265";
    } else {
        return std::nullopt;
    }
    gst_structure_get_int(s, "width", &format.size.width);
    gst_structure_get_int(s, "height", &format.size.height);
    if (!gst_structure_get_fraction(s, "framerate", &format.fpsNumerator, &format.fpsDenominator) ||
        format.fpsNumerator <= 0 || format.fpsDenominator <= 0) {
        format.fpsNumerator = 0;
        format.fpsDenominator = 1;
    }
    if (format.size.Empty()) {
        return std::nullopt;
    }
    return format;
}

const RecordingStream* StreamNamed(const RecordingLayout& layout, const std::string& output) {
    for (const RecordingStream& stream : layout.streams) {
        if (stream.output == output) {
            return &stream;
        }
    }
    return nullptr;
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The clip's name as its hidden scratch files carry it ("." + name + ".0123abcd.part.mdat"),
// shortened where the whole would pass the longest name a folder takes (255 bytes on the
// Linux file systems), so a long clip name the folder accepts is not refused. Cut before a
// character, never inside one, so the name stays readable.
std::string ScratchStemOf(const std::string& path) {
    constexpr size_t kLongestName = 255;
    constexpr size_t kAdded = sizeof(".") - 1 + sizeof(".0123abcd.part.mdat") - 1;
    std::string stem = NameOf(path);
    if (stem.size() > kLongestName - kAdded) {
        size_t cut = kLongestName - kAdded;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    return stem;
}

// The scratch files of an export: "." + name + "." + 8 hex digits + ".part", and its index's
// ".part.mdat" beside it.
constexpr char kScratchEnd[] = ".part";
constexpr char kScratchIndexEnd[] = ".part.mdat";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsScratchName(std::string_view name) {
    if (EndsWith(name, kScratchIndexEnd)) {
        name.remove_suffix(sizeof(kScratchIndexEnd) - 1);
    } else if (EndsWith(name, kScratchEnd)) {
        name.remove_suffix(sizeof(kScratchEnd) - 1);
    } else {
        return false;
    }
    constexpr size_t kTag = 8;
    if (name.size() < 1 + 1 + 1 + kTag || name.front() != '.' ||
        name[name.size() - kTag - 1] != '.') {
        return false;
    }
    return std::all_of(name.end() - kTag, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A running export writes its clip's data into the ".part.mdat" all the time (one that stops
// for longer than kStallTimeoutMs fails), and the ".part" at its start and end. Scratch files
// none of which has changed for this long belong to an export that was killed.
constexpr auto kScratchStaleAfter = std::chrono::minutes(10);

bool ChangedWithin(const std::string& path, std::chrono::seconds age) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    return ::time(nullptr) - info.st_mtime < age.count();
}

// Removes what killed exports left in `folder`: their scratch files only, and only those that
// no running export can still be writing.
void RemoveStaleScratchFiles(const std::string& folder) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(kScratchStaleAfter);
    RemoveTemporaries(folder, [&](std::string_view name) {
        if (!IsScratchName(name)) {
            return false;
        }
        std::string part = folder + "/" + std::string(name);
        if (EndsWith(part, kScratchIndexEnd)) {
            part.resize(part.size() - (sizeof(kScratchIndexEnd) - sizeof(kScratchEnd)));
        }
        return !ChangedWithin(part, age) && !ChangedWithin(part + ".mdat", age);
    });
}

std::string BusErrorText(GstMessage* message) {
    GError* gerror = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &gerror, &debug);
    // GStreamer's own sentences mostly end with a full stop already.
    std::string said = gerror ? gerror->message : "unknown error";
    while (!said.empty() && said.back() == '.') {
        said.pop_back();
    }
    std::string text =
        std::string("GStreamer reported an error in ") +
        (GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?") + ": " + said +
        ".";
    if (gerror) {
        g_error_free(gerror);
    }
    g_free(debug);
    return text;
}

void SetProperties(GstElement* element, const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        if (equals != std::string::npos) {
            gst_util_set_object_arg(G_OBJECT(element), setting.substr(0, equals).c_str(),
                                    setting.substr(equals + 1).c_str());
        }
    }
}

// Adds elements to a bin and links them, keeping the first failure for one report. The bin
// owns what it holds; the pointers handed out are the bin's.
class BinBuilder {
public:
    explicit BinBuilder(GstElement* bin) : bin_(bin) {}

    GstElement* Add(const std::string& factory) {
        GstElementRef element = MakeElement(factory.c_str(), nullptr);
        if (!element) {
            Fail("the GStreamer element \"" + factory + "\" is not installed");
            return nullptr;
        }
        gst_bin_add(GST_BIN(bin_), element.get());
        return element.get();
    }
    GstElement* AddCaps(const std::string& capsText) {
        GstElement* filter = Add("capsfilter");
        if (filter != nullptr) {
            GstCapsRef caps(gst_caps_from_string(capsText.c_str()));
            g_object_set(filter, "caps", caps.get(), nullptr);
        }
        return filter;
    }
    // `name` must be unique in the bin: two sources of one kind carry the same name.
    GstElement* AddExisting(GstElement* element, const char* name) {
        if (element != nullptr) {
            gst_object_set_name(GST_OBJECT(element), name);
        }
        if (element != nullptr && !gst_bin_add(GST_BIN(bin_), element)) {
            Fail("a source could not be put in the pipeline");
        }
        return element;
    }
    void Link(GstElement* a, GstElement* b) {
        if (a != nullptr && b != nullptr && !gst_element_link(a, b)) {
            Fail(std::string("could not link ") + GST_ELEMENT_NAME(a) + " to " +
                 GST_ELEMENT_NAME(b));
        }
    }
    void LinkPads(GstPad* src, GstPad* sink) {
        if (src == nullptr || sink == nullptr || gst_pad_link(src, sink) != GST_PAD_LINK_OK) {
            Fail("could not connect a stream");
        }
    }
    void LinkPadTo(GstPad* src, GstElement* element) {
        if (element == nullptr) {
            return;
        }
        GstPadRef sink(gst_element_get_static_pad(element, "sink"));
        LinkPads(src, sink.get());
    }
    void Fail(const std::string& message) {
        if (error_.empty()) {
            error_ = message;
        }
    }
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    GstElement* bin_;
    std::string error_;
};

// What the pieces' recordings hold, found before anything is built.
struct PieceSources {
    RecordingLayout front;
    RecordingLayout rear;  // of the rear file, when the rear channel is one
    std::string rearFile;  // empty: none
    const RecordingStream* frontVideo = nullptr;
    const RecordingStream* rearVideo = nullptr;  // in `rear`, or the front's second track
    std::string rearOutput;                      // the output of the rear picture on its source
    bool sound = false;                          // the front file has sound the export can decode
    ClipTelemetry telemetry;
    // The front file as probed: one that changes later is being cut short or replaced.
    struct stat probed {};
};

// Where the pieces' pictures and sounds go: the encoding pipeline's inputs, and how far the
// clip has been written.
struct Bridge {
    GstElementRef video;  // appsrc
    GstElementRef audio;  // appsrc, empty without sound
    std::atomic<int64_t> writtenNs{0};
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> soundSamples{0};  // sound samples handed to the encoder
};

// What the streaming threads of one piece need: the cut and where it goes in the clip.
struct PieceContext {
    Bridge* bridge = nullptr;
    int64_t inNs = 0;
    int64_t outNs = 0;
    int64_t baseNs = 0;
    int64_t frameNs = 0;
    int audioRate = kDefaultAudioRate;
    int audioFrameBytes = 4;
    const ClipTelemetry* telemetry = nullptr;
    COverlayPainter* painter = nullptr;
    int speedUnit = 0;
    GstVideoInfo frameInfo{};  // the composed pictures' form
    int64_t lastVideoNs = -1;  // video thread only
    // How far in the recording (stream time) the pictures and the sound handed on reach, and
    // whether their streams have ended: a stream that ends before the range does has nothing
    // more to give, and the piece cannot go on.
    std::atomic<int64_t> videoEndNs{-1};
    std::atomic<int64_t> soundEndNs{-1};
    std::atomic<bool> videoEnded{false};
    std::atomic<bool> soundEnded{false};
    // A queue in front of a decoder is full while the piece prerolls: one stream of the
    // recording lies seconds apart from the others (a damaged time table), and the pipeline
    // waits for data that the demuxer cannot give before the full queue drains.
    std::atomic<bool> queueFull{false};
    bool toRecordingEnd = false;  // the range runs to the end of the recording
};

int64_t StreamTimeOf(GstSample* sample, GstBuffer* buffer) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (segment != nullptr && segment->format == GST_FORMAT_TIME) {
        const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        if (stream != GST_CLOCK_TIME_NONE) {
            return static_cast<int64_t>(stream);
        }
    }
    return static_cast<int64_t>(pts);
}

GstFlowReturn OnVideoSample(GstAppSink* sink, gpointer data) {
    auto* piece = static_cast<PieceContext*>(data);
    GstSampleRef sample(gst_app_sink_pull_sample(sink));
    if (!sample) {
        return GST_FLOW_FLUSHING;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        return GST_FLOW_OK;
    }
    // Frame-accurate ends: only what lies in [in, out) goes into the clip, and a picture that
    // began before the start shows from the start.
    const int64_t time = StreamTimeOf(sample.get(), buffer);
    const int64_t length = GST_BUFFER_DURATION_IS_VALID(buffer)
                               ? static_cast<int64_t>(GST_BUFFER_DURATION(buffer))
                               : piece->frameNs;
    const int64_t start = std::max(time, piece->inNs);
    const int64_t end = std::min(time + length, piece->outNs);
    if (end <= start) {
        return GST_FLOW_OK;
    }
    const int64_t at = piece->baseNs + start - piece->inNs;
    if (at <= piece->lastVideoNs) {
        return GST_FLOW_OK;
    }
    piece->lastVideoNs = at;
    GstBuffer* copy = gst_buffer_copy(buffer);  // shares the picture's memory
    GST_BUFFER_PTS(copy) = static_cast<GstClockTime>(at);
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(copy) = static_cast<GstClockTime>(end - start);
    const GstFlowReturn flow =
        gst_app_src_push_buffer(GST_APP_SRC(piece->bridge->video.get()), copy);
    if (flow == GST_FLOW_OK) {
        piece->videoEndNs.store(end);
        piece->bridge->frames.fetch_add(1);
        piece->bridge->writtenNs.store(at + (end - start));
    }
    return flow;
}

GstFlowReturn OnAudioSample(GstAppSink* sink, gpointer data) {
    auto* piece = static_cast<PieceContext*>(data);
    GstSampleRef sample(gst_app_sink_pull_sample(sink));
    if (!sample) {
        return GST_FLOW_FLUSHING;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) || !piece->bridge->audio) {
        return GST_FLOW_OK;
    }
    // Cut to the samples of [in, out): the clip's sound ends with its pictures.
    const int64_t pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    const int64_t offset = StreamTimeOf(sample.get(), buffer) - pts;
    GstSegment cut;
    gst_segment_init(&cut, GST_FORMAT_TIME);
    cut.start = static_cast<guint64>(std::max<int64_t>(piece->inNs - offset, 0));
    cut.stop = static_cast<guint64>(std::max<int64_t>(piece->outNs - offset, 0));
    GstBuffer* clipped = gst_audio_buffer_clip(gst_buffer_ref(buffer), &cut, piece->audioRate,
                                               piece->audioFrameBytes);
    if (clipped == nullptr) {
        return GST_FLOW_OK;
    }
    clipped = gst_buffer_make_writable(clipped);
    const int64_t at =
        piece->baseNs + static_cast<int64_t>(GST_BUFFER_PTS(clipped)) + offset - piece->inNs;
    const gsize samples = gst_buffer_get_size(clipped) / static_cast<gsize>(piece->audioFrameBytes);
    GST_BUFFER_PTS(clipped) = static_cast<GstClockTime>(std::max<int64_t>(at, 0));
    GST_BUFFER_DTS(clipped) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(clipped) = gst_util_uint64_scale_int(samples, GST_SECOND, piece->audioRate);
    const GstFlowReturn flow =
        gst_app_src_push_buffer(GST_APP_SRC(piece->bridge->audio.get()), clipped);
    if (flow == GST_FLOW_OK) {
        piece->soundEndNs.store(at + static_cast<int64_t>(GST_BUFFER_DURATION(clipped)) -
                                piece->baseNs + piece->inNs);
        piece->bridge->soundSamples.fetch_add(static_cast<int64_t>(samples));
    }
    return flow;
}

void OnQueueFull(GstElement*, gpointer data) {
    static_cast<PieceContext*>(data)->queueFull.store(true);
}

void OnVideoEnd(GstAppSink*, gpointer data) {
    static_cast<PieceContext*>(data)->videoEnded.store(true);
}

void OnSoundEnd(GstAppSink*, gpointer data) {
    static_cast<PieceContext*>(data)->soundEnded.store(true);
}

// Draws the overlay into each composed picture, in its place: the compositor's pictures are
// fresh, so this is done in the picture itself, without a copy.
GstPadProbeReturn OnComposedPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* piece = static_cast<PieceContext*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) || piece->painter == nullptr) {
        return GST_PAD_PROBE_OK;
    }
    int64_t streamNs = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    GstMiniRef<GstEvent> segmentEvent(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
    if (segmentEvent) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segmentEvent.get(), &segment);
        const guint64 stream =
            gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (stream != GST_CLOCK_TIME_NONE) {
            streamNs = static_cast<int64_t>(stream);
        }
    }
    const std::vector<const OverlayBlendBox*>& boxes = piece->painter->BoxesFor(
        piece->telemetry->ReadoutAt(streamNs / GST_MSECOND, piece->speedUnit));
    if (boxes.empty()) {
        return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &piece->frameInfo, buffer, GST_MAP_WRITE)) {
        return GST_PAD_PROBE_OK;
    }
    for (const OverlayBlendBox* box : boxes) {
        BlendIntoI420(*box, static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                      static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
                      static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2), GST_VIDEO_FRAME_WIDTH(&frame),
                      GST_VIDEO_FRAME_HEIGHT(&frame));
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

// Stops a pipeline for good: NULL joins its streaming threads, and the messages left on its bus,
// which hold their senders, are dropped.
void StopPipeline(GstElementRef& pipeline, GstBusRef& bus) {
    if (pipeline) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (bus) {
            gst_bus_set_flushing(bus.get(), TRUE);
        }
    }
}

// One piece of the clip being decoded: its pipeline and what its streaming threads use, torn
// down in that order.
struct PieceGraph {
    GstElementRef pipeline;
    GstBusRef bus;
    std::unique_ptr<CRecordingSource> front;
    std::unique_ptr<CRecordingSource> rear;
    GstElementRef videoSink;
    GstElementRef audioSink;
    PieceContext context;

    ~PieceGraph() { Teardown(); }
    void Teardown() {
        StopPipeline(pipeline, bus);  // before anything the streaming threads use goes
        videoSink.Reset();
        audioSink.Reset();
        bus.Reset();
        pipeline.Reset();
        front.reset();
        rear.reset();
    }
};

struct EncodeGraph {
    GstElementRef pipeline;
    GstBusRef bus;
    GstElementRef text;  // appsrc of the telemetry lines, empty without lines

    ~EncodeGraph() { Teardown(); }
    void Teardown() {
        StopPipeline(pipeline, bus);
        text.Reset();
        bus.Reset();
        pipeline.Reset();
    }
};

class ExportRun {
public:
    ExportRun(const ClipPlan& plan, const ExportOptions& options, const ExportProgress& progress,
              const std::atomic<bool>* cancel)
        : plan_(plan), options_(options), progress_(progress), cancel_(cancel) {}
    ~ExportRun() { RemoveScratchFiles(); }

    ExportResult Run();

    // Where the readable part of the clip ends, when the run failed by a damaged recording:
    // piece `piece` holds pictures only up to `endMs` (ms of its recording; at or before its
    // start: none of it is readable).
    struct PicturesEnd {
        size_t piece = 0;
        int64_t endMs = 0;
    };
    const std::optional<PicturesEnd>& ReadableEnd() const { return readableEnd_; }

private:
    enum class Wait { kDone, kFailed, kCancelled };

    bool Fail(const std::string& text) {
        if (result_.error.empty()) {
            result_.error = text;
        }
        return false;
    }
    bool CheckTarget();
    // Whether `path` is a recording in one of the card's folders, which no clip replaces.
    bool IsCardRecording(const std::string& path) const;
    bool ProbePieces();
    bool ChooseShape();
    bool CreateScratchFile();
    bool BuildEncoder();
    bool RunPiece(size_t index, int64_t baseNs);
    bool PlayPiece(size_t index, PieceGraph& graph);
    bool BuildPiece(size_t index, int64_t baseNs, PieceGraph* graph);
    void AddDecodeBranch(BinBuilder& b, GstPad* source, const std::string& decoder,
                         GstElement* mixer, const PictureRect& rect, int zorder);
    void AddSoundBranch(BinBuilder& b, GstPad* source, bool aac, GstElement* sink);
    bool Finish();
    // Marks the written file (the telemetry track hidden from players, the sound's priming
    // skipped) and reads it back as the viewer would, failing with what is missing unless it
    // holds the clip: its tracks, its pictures, its sound, its length within a frame.
    bool MarkAndCheckOutput();
    bool PlaceOutput();
    void RemoveScratchFiles();
    // Runs the loop until `done` says so, the export fails or is cancelled. `bus` is the piece's
    // bus (null: only the encoder's); `asyncDone` / `eos` record those messages on it.
    Wait Pump(GstBus* bus, bool* asyncDone, bool* eos, const std::function<bool()>& done,
              int timeoutMs);
    void ReportProgress();
    // False (with the sentence) once a stream of the playing piece has ended before the range.
    bool PieceCanGoOn(const PieceContext& piece);

    const ClipPlan& plan_;
    const ExportOptions& options_;
    const ExportProgress& progress_;
    const std::atomic<bool>* cancel_;
    ExportResult result_;

    std::vector<std::unique_ptr<PieceSources>> pieces_;
    FrameLayout frame_;
    PictureRect overlayArea_;
    int audioRate_ = kDefaultAudioRate;
    int audioChannels_ = 1;
    std::unique_ptr<COverlayPainter> painter_;
    std::vector<TelemetryLine> lines_;

    std::string scratchPath_;
    std::string moovScratchPath_;
    std::string playingFile_;  // the recording of the piece being played
    const PieceContext* playingPiece_ = nullptr;
    const PieceContext* prerollingPiece_ = nullptr;
    std::optional<Clock::time_point> queueFullSince_;
    int64_t expectedFrames_ = 0;
    int64_t pictureTailShortNs_ = 0;  // of the last piece played
    int64_t soundTailShortNs_ = 0;
    std::vector<GstElement*> inputQueues_;  // of the piece being built, the bin's
    size_t playingIndex_ = 0;
    std::optional<PicturesEnd> readableEnd_;
    Bridge bridge_;
    EncodeGraph encoder_;
    int64_t reportedMs_ = -1;
};

bool ExportRun::CheckTarget() {
    const std::string& out = options_.outputPath;
    if (out.empty() || out.back() == '/') {
        return Fail("No file name was given for the clip.");
    }
    struct stat info {};
    if (::stat(out.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return Fail("\"" + out + "\" is not a file.");
        }
        for (const ClipSegment& segment : plan_.segments) {
            if (SameFile(out, segment.front) ||
                (!segment.rear.empty() && SameFile(out, segment.rear))) {
                return Fail("\"" + out + "\" is one of the recordings of the clip.");
            }
        }
        if (IsCardRecording(out)) {
            return Fail("\"" + out +
                        "\" is a recording of the card's folders; a clip never replaces one.");
        }
        if (!options_.overwrite) {
            return Fail("\"" + out + "\" exists already.");
        }
    }
    return true;
}

bool ExportRun::IsCardRecording(const std::string& path) const {
    // The card keeps its normal, event and parking recordings in folders side by side: the
    // folders of the clip's recordings and those beside them are the card's.
    const std::string folder = FolderOf(path);
    bool inCard = false;
    for (const ClipSegment& segment : plan_.segments) {
        for (const std::string& recording : {segment.front, segment.rear}) {
            if (!recording.empty() && (SameFile(FolderOf(recording), folder) ||
                                       SameFile(FolderOf(recording) + "/..", folder + "/.."))) {
                inCard = true;
            }
        }
    }
    if (!inCard) {
        return false;
    }
    // A recording is what the viewer would play there: a file with a picture.
    RecordingLayout layout;
    return CRecordingSource::Probe(path, kProbeTimeoutMs, &layout) && layout.videoCount > 0;
}

bool ExportRun::ProbePieces() {
    if (plan_.segments.empty() || plan_.DurationMs() <= 0) {
        return Fail("The clip holds no recording.");
    }
    for (const ClipSegment& segment : plan_.segments) {
        auto piece = std::make_unique<PieceSources>();
        const size_t index = pieces_.size();
        ::stat(segment.front.c_str(), &piece->probed);
        if (segment.outMs <= segment.inMs || segment.inMs < 0 ||
            !CRecordingSource::Probe(segment.front, kProbeTimeoutMs, &piece->front)) {
            readableEnd_ = PicturesEnd{index, segment.inMs};
            return Fail("\"" + segment.front + "\" cannot be read as a recording.");
        }
        piece->frontVideo = StreamNamed(piece->front, "Video 1");
        if (piece->frontVideo == nullptr || !VideoFormatOf(*piece->frontVideo)) {
            readableEnd_ = PicturesEnd{index, segment.inMs};
            return Fail("\"" + segment.front + "\" holds no picture the export can decode.");
        }
        if (IsFile(segment.rear) &&
            CRecordingSource::Probe(segment.rear, kProbeTimeoutMs, &piece->rear)) {
            const RecordingStream* video = StreamNamed(piece->rear, "Video 1");
            if (video != nullptr && VideoFormatOf(*video)) {
                piece->rearFile = segment.rear;
                piece->rearVideo = video;
                piece->rearOutput = "Video 1";
            }
        }
        if (piece->rearVideo == nullptr) {
            const RecordingStream* second = StreamNamed(piece->front, "Video 2");
            if (second != nullptr && VideoFormatOf(*second)) {
                piece->rearVideo = second;
                piece->rearOutput = "Video 2";
            }
        }
        piece->sound = piece->front.sound == RecordingSound::kAac ||
                       piece->front.sound == RecordingSound::kPcm;
        piece->telemetry.Load(segment.front);
        pieces_.push_back(std::move(piece));
    }
    return true;
}

bool ExportRun::ChooseShape() {
    const VideoFormat front = *VideoFormatOf(*pieces_.front()->frontVideo);
    std::optional<VideoFormat> rear;
    for (const auto& piece : pieces_) {
        if (piece->rearVideo != nullptr) {
            rear = VideoFormatOf(*piece->rearVideo);
            break;
        }
    }
    if (LayoutNeedsRear(options_.layout) && !rear) {
        return Fail("No recording of the range has a rear channel.");
    }
    frame_ = ComputeFrameLayout(options_.layout, front.size, rear ? rear->size : PictureSize{},
                                options_.inset);
    if (frame_.output.Empty()) {
        return Fail("The pictures of the range have no size.");
    }
    result_.size = frame_.output;
    const VideoFormat& shown = options_.layout == ExportLayout::kRear ? *rear : front;
    result_.fpsNumerator = shown.fpsNumerator > 0 ? shown.fpsNumerator : 30;
    result_.fpsDenominator = shown.fpsNumerator > 0 ? shown.fpsDenominator : 1;
    overlayArea_ = frame_.front ? *frame_.front : *frame_.rear;

    for (const auto& piece : pieces_) {
        if (!piece->sound) {
            continue;
        }
        result_.sound = true;
        const RecordingStream* audio = StreamNamed(piece->front, "Audio 1");
        if (audio != nullptr && audio->caps && gst_caps_get_size(audio->caps.get()) > 0) {
            const GstStructure* s = gst_caps_get_structure(audio->caps.get(), 0);
            int rate = 0, channels = 0;
            if (gst_structure_get_int(s, "rate", &rate) && rate >= 8000 && rate <= 192000) {
                audioRate_ = rate;
            }
            if (gst_structure_get_int(s, "channels", &channels)) {
                audioChannels_ = std::clamp(channels, 1, 2);
            }
        }
        break;
    }

    result_.videoEncoder = VideoEncoderFactory(options_.encoder);
    if (result_.videoEncoder.empty()) {
        return Fail(
            options_.encoder == ExportVideoEncoder::kOpenH264
                ? "The H.264 encoder openh264enc (gstreamer1.0-plugins-bad) is not installed."
                : "No H.264 encoder is installed (x264enc of gstreamer1.0-plugins-ugly, or "
                  "openh264enc).");
    }
    if (result_.sound) {
        result_.audioEncoder = AudioEncoderFactory();
        if (result_.audioEncoder.empty()) {
            return Fail("No AAC encoder is installed (avenc_aac of gstreamer1.0-libav).");
        }
    }
    if (options_.overlay) {
        painter_ = std::make_unique<COverlayPainter>(frame_.output, overlayArea_);
    }
    int64_t baseMs = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const ClipSegment& segment = plan_.segments[i];
        pieces_[i]->telemetry.AppendRebased(segment.inMs, segment.outMs, baseMs, &lines_);
        baseMs += segment.DurationMs();
    }
    result_.telemetryLines = static_cast<int64_t>(lines_.size());
    return true;
}

bool ExportRun::CreateScratchFile() {
    // Hidden, beside the target (so the last step is a rename on one file system), and never
    // with the target's extension.
    // Created with the permissions any new file of the user gets, since it becomes the clip.
    RemoveStaleScratchFiles(FolderOf(options_.outputPath));
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", random());
        const std::string path = FolderOf(options_.outputPath) + "/." +
                                 ScratchStemOf(options_.outputPath) + "." + tag + ".part";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            scratchPath_ = path;
            moovScratchPath_ = path + ".mdat";
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return Fail("The folder of \"" + options_.outputPath +
                "\" cannot be written to: " + std::strerror(errno) + ".");
}

void ExportRun::RemoveScratchFiles() {
    if (!scratchPath_.empty()) {
        ::unlink(scratchPath_.c_str());
        ::unlink(moovScratchPath_.c_str());
    }
}

bool ExportRun::BuildEncoder() {
    encoder_.pipeline = GstElementRef(gst_pipeline_new("export-encoder"));
    if (!encoder_.pipeline) {
        return Fail("GStreamer could not make a pipeline.");
    }
    BinBuilder b(encoder_.pipeline.get());
    GstElement* mux = b.Add("mp4mux");
    GstElement* file = b.Add("filesink");
    if (!b.Ok()) {
        return Fail("The clip cannot be written: " + b.Error() + ".");
    }
    // The index at the front, so the file plays while it is still being downloaded.
    g_object_set(mux, "faststart", TRUE, "faststart-file", moovScratchPath_.c_str(), nullptr);
    g_object_set(file, "location", scratchPath_.c_str(), nullptr);
    b.Link(mux, file);

    auto linkToMux = [&](GstElement* last, const char* padTemplate, guint timescale) {
        if (last == nullptr || mux == nullptr) {
            return;
        }
        GstPadRef sink(gst_element_request_pad_simple(mux, padTemplate));
        GstPadRef src(gst_element_get_static_pad(last, "src"));
        b.LinkPads(src.get(), sink.get());
        if (sink && timescale != 0) {
            g_object_set(sink.get(), "trak-timescale", timescale, nullptr);
        }
    };

    const PictureSize size = frame_.output;
    const std::string rawCaps = "video/x-raw,format=I420,width=" + std::to_string(size.width) +
                                ",height=" + std::to_string(size.height) +
                                ",framerate=" + std::to_string(result_.fpsNumerator) + "/" +
                                std::to_string(result_.fpsDenominator) + ",pixel-aspect-ratio=1/1";
    GstElement* video = b.Add("appsrc");
    GstElement* encoder = b.Add(result_.videoEncoder);
    GstElement* streamCaps = b.AddCaps(VideoStreamCaps(result_.videoEncoder));
    GstElement* parse = b.Add("h264parse");
    if (!b.Ok()) {
        return Fail("The clip cannot be written: " + b.Error() + ".");
    }
    GstCapsRef caps(gst_caps_from_string(rawCaps.c_str()));
    g_object_set(video, "caps", caps.get(), "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 static_cast<guint64>(size.width) * size.height * 3 / 2 * kQueuedPictures, nullptr);
    SetProperties(encoder, VideoEncoderSettings(result_.videoEncoder, size, result_.fpsNumerator,
                                                result_.fpsDenominator));
    b.Link(video, encoder);
    b.Link(encoder, streamCaps);
    b.Link(streamCaps, parse);
    linkToMux(parse, "video_%u", 0);
    bridge_.video = GstElementRef::Share(video);

    if (result_.sound) {
        GstElement* audio = b.Add("appsrc");
        GstElement* convert = b.Add("audioconvert");
        GstElement* aac = b.Add(result_.audioEncoder);
        if (!b.Ok()) {
            return Fail("The clip cannot be written: " + b.Error() + ".");
        }
        const std::string soundCaps =
            "audio/x-raw,format=F32LE,layout=interleaved,rate=" + std::to_string(audioRate_) +
            ",channels=" + std::to_string(audioChannels_);
        GstCapsRef audioCaps(gst_caps_from_string(soundCaps.c_str()));
        g_object_set(
            audio, "caps", audioCaps.get(), "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
            static_cast<guint64>(gst_util_uint64_scale(
                kQueuedSoundNs, static_cast<guint64>(audioRate_) * 4 * audioChannels_, GST_SECOND)),
            nullptr);
        SetProperties(aac, AudioEncoderSettings(result_.audioEncoder));
        b.Link(audio, convert);
        b.Link(convert, aac);
        linkToMux(aac, "audio_%u", 0);
        bridge_.audio = GstElementRef::Share(audio);
    }

    if (!lines_.empty()) {
        GstElement* text = b.Add("appsrc");
        if (!b.Ok()) {
            return Fail("The clip cannot be written: " + b.Error() + ".");
        }
        GstCapsRef textCaps(gst_caps_from_string("text/x-raw,format=utf8"));
        g_object_set(text, "caps", textCaps.get(), "format", GST_FORMAT_TIME, "max-bytes",
                     static_cast<guint64>(0), nullptr);
        // Milliseconds, as the card's recordings keep the telemetry times.
        linkToMux(text, "subtitle_%u", 1000);
        encoder_.text = GstElementRef::Share(text);
    }
    if (!b.Ok()) {
        return Fail("The clip cannot be written: " + b.Error() + ".");
    }

    // Each line lasts until the next one, the last until the end of the clip, so the muxer has
    // no gaps to fill with empty samples.
    const int64_t clipMs = plan_.DurationMs();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const int64_t begin = lines_[i].timeMs;
        const int64_t end = i + 1 < lines_.size() ? lines_[i + 1].timeMs : clipMs;
        GstBuffer* buffer = gst_buffer_new_memdup(lines_[i].text.data(), lines_[i].text.size());
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(begin) * GST_MSECOND;
        GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
        GST_BUFFER_DURATION(buffer) =
            static_cast<GstClockTime>(std::max<int64_t>(1, end - begin)) * GST_MSECOND;
        if (gst_app_src_push_buffer(GST_APP_SRC(encoder_.text.get()), buffer) != GST_FLOW_OK) {
            return Fail("The telemetry lines could not be queued.");
        }
    }
    if (encoder_.text) {
        gst_app_src_end_of_stream(GST_APP_SRC(encoder_.text.get()));
    }

    encoder_.bus = GstBusRef(gst_element_get_bus(encoder_.pipeline.get()));
    if (gst_element_set_state(encoder_.pipeline.get(), GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE) {
        return Fail("The clip's encoder could not be started.");
    }
    return true;
}

void ExportRun::AddDecodeBranch(BinBuilder& b, GstPad* source, const std::string& decoder,
                                GstElement* mixer, const PictureRect& rect, int zorder) {
    GstElement* queue = b.Add("queue");
    GstElement* decode = b.Add(decoder);
    if (queue == nullptr || decode == nullptr || mixer == nullptr) {
        return;
    }
    g_object_set(queue, "max-size-time", kDecoderQueueNs, "max-size-buffers", 0u, "max-size-bytes",
                 0u, nullptr);
    inputQueues_.push_back(queue);
    b.LinkPadTo(source, queue);
    b.Link(queue, decode);
    GstPadRef mixPad(gst_element_request_pad_simple(mixer, "sink_%u"));
    if (!mixPad) {
        b.Fail("the compositor gave no input");
        return;
    }
    g_object_set(mixPad.get(), "xpos", rect.x, "ypos", rect.y, "width", rect.width, "height",
                 rect.height, "zorder", static_cast<guint>(zorder), nullptr);
    GstPadRef decoded(gst_element_get_static_pad(decode, "src"));
    b.LinkPads(decoded.get(), mixPad.get());
}

void ExportRun::AddSoundBranch(BinBuilder& b, GstPad* source, bool aac, GstElement* sink) {
    GstElement* first = nullptr;
    GstElement* last = nullptr;
    if (source != nullptr) {
        // As long as the pictures' queues: while the pipeline prerolls, the sound waits in
        // it until the decoders have given their first pictures.
        GstElement* queue = b.Add("queue");
        if (queue != nullptr) {
            g_object_set(queue, "max-size-time", kDecoderQueueNs, "max-size-buffers", 0u,
                         "max-size-bytes", 0u, nullptr);
            inputQueues_.push_back(queue);
        }
        first = queue;
        last = queue;
        if (aac) {
            GstElement* decode = b.Add("avdec_aac");
            b.Link(queue, decode);
            last = decode;
        }
        b.LinkPadTo(source, first);
    } else {
        // A piece without sound gets silence of its length, so the sound keeps in step.
        GstElement* silence = b.Add("audiotestsrc");
        if (silence != nullptr) {
            gst_util_set_object_arg(G_OBJECT(silence), "wave", "silence");
            g_object_set(silence, "samplesperbuffer", audioRate_ / 10, nullptr);
        }
        last = silence;
    }
    GstElement* convert = b.Add("audioconvert");
    GstElement* resample = b.Add("audioresample");
    GstElement* caps =
        b.AddCaps("audio/x-raw,format=F32LE,layout=interleaved,rate=" + std::to_string(audioRate_) +
                  ",channels=" + std::to_string(audioChannels_));
    b.Link(last, convert);
    b.Link(convert, resample);
    b.Link(resample, caps);
    b.Link(caps, sink);
}

bool ExportRun::BuildPiece(size_t index, int64_t baseNs, PieceGraph* graph) {
    const ClipSegment& segment = plan_.segments[index];
    PieceSources& sources = *pieces_[index];
    inputQueues_.clear();
    graph->pipeline = GstElementRef(gst_pipeline_new("export-piece"));
    if (!graph->pipeline) {
        return Fail("GStreamer could not make a pipeline.");
    }
    GstElement* pipeline = graph->pipeline.get();
    BinBuilder b(pipeline);

    graph->front = std::make_unique<CRecordingSource>();
    if (!graph->front->Load(segment.front, sources.front)) {
        return Fail("\"" + segment.front + "\" cannot be read as a recording.");
    }
    b.AddExisting(graph->front->Element(), "front-source");
    if (frame_.rear && !sources.rearFile.empty()) {
        graph->rear = std::make_unique<CRecordingSource>();
        if (!graph->rear->Load(sources.rearFile, sources.rear)) {
            return Fail("\"" + sources.rearFile + "\" cannot be read as a recording.");
        }
        b.AddExisting(graph->rear->Element(), "rear-source");
    }

    const PictureSize size = frame_.output;
    const std::string fps =
        std::to_string(result_.fpsNumerator) + "/" + std::to_string(result_.fpsDenominator);
    GstElement* mixer = b.Add("compositor");
    GstElement* frameCaps =
        b.AddCaps("video/x-raw,format=I420,width=" + std::to_string(size.width) + ",height=" +
                  std::to_string(size.height) + ",framerate=" + fps + ",pixel-aspect-ratio=1/1");
    GstElement* queue = b.Add("queue");
    GstElement* videoSink = b.Add("appsink");
    if (!b.Ok()) {
        return Fail("The clip cannot be made: " + b.Error() + ".");
    }
    gst_util_set_object_arg(G_OBJECT(mixer), "background", "black");
    b.Link(mixer, frameCaps);
    b.Link(frameCaps, queue);
    b.Link(queue, videoSink);

    PieceContext& context = graph->context;
    context.bridge = &bridge_;
    context.inNs = segment.inMs * static_cast<int64_t>(GST_MSECOND);
    context.outNs = segment.outMs * static_cast<int64_t>(GST_MSECOND);
    context.baseNs = baseNs;
    context.frameNs = static_cast<int64_t>(
        gst_util_uint64_scale_int(GST_SECOND, result_.fpsDenominator, result_.fpsNumerator));
    context.audioRate = audioRate_;
    context.toRecordingEnd =
        sources.front.durationMs > 0 && segment.outMs >= sources.front.durationMs - 1;
    context.audioFrameBytes = 4 * audioChannels_;
    context.telemetry = &sources.telemetry;
    context.painter = painter_.get();
    context.speedUnit = options_.speedUnit;
    gst_video_info_set_format(&context.frameInfo, GST_VIDEO_FORMAT_I420,
                              static_cast<guint>(size.width), static_cast<guint>(size.height));

    GstCapsRef plain(gst_caps_from_string("video/x-raw,format=I420"));
    g_object_set(videoSink, "caps", plain.get(), "sync", FALSE, "enable-last-sample", FALSE,
                 nullptr);
    GstAppSinkCallbacks videoCallbacks{};
    videoCallbacks.new_sample = OnVideoSample;
    videoCallbacks.eos = OnVideoEnd;
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &videoCallbacks, &context, nullptr);
    graph->videoSink = GstElementRef::Share(videoSink);
    if (painter_) {
        // Removed with the pad when the pipeline goes; the context outlives the pipeline.
        GstPadRef composed(gst_element_get_static_pad(frameCaps, "src"));
        gst_pad_add_probe(composed.get(), GST_PAD_PROBE_TYPE_BUFFER, OnComposedPicture, &context,
                          nullptr);
    }

    // The channels. Every output of the sources is connected, the ones not shown to a sink
    // that drops what it gets, so the demuxers never stop on an unconnected stream.
    std::vector<std::pair<CRecordingSource*, std::string>> used;
    auto padOf = [](CRecordingSource* source, const std::string& output) {
        return GstPadRef(gst_element_get_static_pad(source->Element(), output.c_str()));
    };
    if (frame_.front) {
        const VideoFormat format = *VideoFormatOf(*sources.frontVideo);
        GstPadRef pad = padOf(graph->front.get(), "Video 1");
        AddDecodeBranch(b, pad.get(), format.decoder, mixer, *frame_.front, 0);
        used.emplace_back(graph->front.get(), "Video 1");
    }
    if (frame_.rear) {
        if (sources.rearVideo != nullptr) {
            CRecordingSource* source = graph->rear ? graph->rear.get() : graph->front.get();
            const VideoFormat format = *VideoFormatOf(*sources.rearVideo);
            GstPadRef pad = padOf(source, sources.rearOutput);
            AddDecodeBranch(b, pad.get(), format.decoder, mixer, *frame_.rear, 1);
            used.emplace_back(source, sources.rearOutput);
        } else if (!frame_.front) {
            // The rear picture alone, and this recording has none: black of its length.
            GstElement* black = b.Add("videotestsrc");
            GstElement* blackCaps =
                b.AddCaps("video/x-raw,format=I420,width=" + std::to_string(frame_.rear->width) +
                          ",height=" + std::to_string(frame_.rear->height) + ",framerate=" + fps);
            if (black != nullptr) {
                gst_util_set_object_arg(G_OBJECT(black), "pattern", "black");
            }
            b.Link(black, blackCaps);
            b.Link(blackCaps, mixer);
        }
        // Otherwise the front picture shows alone where the rear one would be.
    }
    if (result_.sound) {
        GstElement* audioSink = b.Add("appsink");
        if (audioSink != nullptr) {
            g_object_set(audioSink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
            GstAppSinkCallbacks audioCallbacks{};
            audioCallbacks.new_sample = OnAudioSample;
            audioCallbacks.eos = OnSoundEnd;
            gst_app_sink_set_callbacks(GST_APP_SINK(audioSink), &audioCallbacks, &context, nullptr);
            graph->audioSink = GstElementRef::Share(audioSink);
        }
        if (sources.sound) {
            GstPadRef pad = padOf(graph->front.get(), "Audio 1");
            AddSoundBranch(b, pad.get(), sources.front.sound == RecordingSound::kAac, audioSink);
            used.emplace_back(graph->front.get(), "Audio 1");
        } else {
            AddSoundBranch(b, nullptr, false, audioSink);
        }
    }
    auto drainRest = [&](CRecordingSource* source, const RecordingLayout& layout) {
        for (const RecordingStream& stream : layout.streams) {
            if (std::find(used.begin(), used.end(), std::make_pair(source, stream.output)) !=
                used.end()) {
                continue;
            }
            // A queue of its own before the sink, dropping when full: a sink holds the data
            // it gets while the pipeline prerolls, and a full queue would then stop the
            // demuxer for the streams that are wanted.
            GstElement* queue = b.Add("queue");
            GstElement* drop = b.Add("fakesink");
            if (queue != nullptr && drop != nullptr) {
                gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
                g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
                GstPadRef pad = padOf(source, stream.output);
                b.LinkPadTo(pad.get(), queue);
                b.Link(queue, drop);
            }
        }
    };
    drainRest(graph->front.get(), sources.front);
    if (graph->rear) {
        drainRest(graph->rear.get(), sources.rear);
    }
    if (!b.Ok()) {
        return Fail("The clip cannot be made: " + b.Error() + ".");
    }
    for (GstElement* input : inputQueues_) {
        g_signal_connect(input, "overrun", G_CALLBACK(OnQueueFull), &context);
    }
    inputQueues_.clear();
    graph->bus = GstBusRef(gst_element_get_bus(pipeline));
    return true;
}

void ExportRun::ReportProgress() {
    const int64_t doneMs = bridge_.writtenNs.load() / static_cast<int64_t>(GST_MSECOND);
    if (doneMs != reportedMs_) {
        reportedMs_ = doneMs;
        if (progress_) {
            progress_(std::min(doneMs, result_.durationMs), result_.durationMs);
        }
    }
}

ExportRun::Wait ExportRun::Pump(GstBus* bus, bool* asyncDone, bool* eos,
                                const std::function<bool()>& done, int timeoutMs) {
    int64_t lastWritten = bridge_.writtenNs.load();
    auto lastMove = Clock::now();
    for (;;) {
        if (cancel_ != nullptr && cancel_->load()) {
            return Wait::kCancelled;
        }
        // The encoder's own messages: an error there (a full disk) ends the export.
        while (GstMessageRef message{gst_bus_pop_filtered(
            encoder_.bus.get(),
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))}) {
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
                // The pictures of a damaged recording may be what the encoder cannot take.
                Fail(playingPiece_ != nullptr || prerollingPiece_ != nullptr
                         ? "Writing the clip failed at \"" + playingFile_ +
                               "\": " + BusErrorText(message.get())
                         : BusErrorText(message.get()));
                return Wait::kFailed;
            }
            if (eos != nullptr && bus == nullptr) {
                *eos = true;
            }
        }
        if (bus != nullptr) {
            GstMessageRef message(gst_bus_timed_pop_filtered(
                bus, kPollMs * GST_MSECOND,
                static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                            GST_MESSAGE_ASYNC_DONE)));
            if (message) {
                switch (GST_MESSAGE_TYPE(message.get())) {
                    case GST_MESSAGE_ERROR:
                        // A piece fails mostly by its recording (cut short or gone since it
                        // was probed): the message names it.
                        Fail("Reading \"" + playingFile_ +
                             "\" failed: " + BusErrorText(message.get()));
                        return Wait::kFailed;
                    case GST_MESSAGE_EOS:
                        if (eos != nullptr) {
                            *eos = true;
                        }
                        break;
                    case GST_MESSAGE_ASYNC_DONE:
                        if (asyncDone != nullptr) {
                            *asyncDone = true;
                        }
                        break;
                    default:
                        break;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        ReportProgress();
        if (done()) {
            return Wait::kDone;
        }
        if (playingPiece_ != nullptr && !PieceCanGoOn(*playingPiece_)) {
            return Wait::kFailed;
        }
        // A queue may fill for a moment while the streams of several files start; one that
        // stays full while the piece still prerolls a second later holds it up for good.
        if (prerollingPiece_ != nullptr && prerollingPiece_->queueFull.load()) {
            if (!queueFullSince_) {
                queueFullSince_ = Clock::now();
            } else if (Clock::now() - *queueFullSince_ > kQueueFullPrerollLimit) {
                Fail("The streams of \"" + playingFile_ +
                     "\" lie seconds apart, so it cannot be played (the recording is damaged).");
                return Wait::kFailed;
            }
        } else {
            queueFullSince_.reset();
        }
        const int64_t written = bridge_.writtenNs.load();
        if (written != lastWritten) {
            lastWritten = written;
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > std::chrono::milliseconds(timeoutMs)) {
            Fail("The export stopped making progress.");
            return Wait::kFailed;
        }
    }
}

bool ExportRun::PieceCanGoOn(const PieceContext& piece) {
    auto seconds = [](int64_t ns) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s",
                      static_cast<double>(std::max<int64_t>(ns, 0)) / GST_SECOND);
        return std::string(text);
    };
    // The last picture shows for a frame, the last sound block lasts up to about one.
    // At the end of a recording its tracks may end apart by more (its length is the longest
    // track's).
    const int64_t slackNs =
        piece.frameNs + (piece.toRecordingEnd ? kTrackEndsApartNs : 25 * int64_t(GST_MSECOND));
    const bool picturesShort =
        piece.videoEnded.load() && piece.videoEndNs.load() < piece.outNs - slackNs;
    const bool soundShort =
        piece.soundEnded.load() && piece.soundEndNs.load() < piece.outNs - slackNs;
    if (!picturesShort && !soundShort) {
        return true;
    }
    const int64_t end = std::max<int64_t>(
        picturesShort ? piece.videoEndNs.load() : piece.soundEndNs.load(), piece.inNs);
    // A recording that holds less than it declares is damaged, and the clip can hold its
    // readable part, up to where this stream ends; one that changed since it was probed is
    // being cut short or replaced, and the export fails.
    struct stat now {};
    const struct stat& probed = pieces_[playingIndex_]->probed;
    if (::stat(playingFile_.c_str(), &now) == 0 && now.st_size == probed.st_size &&
        now.st_mtim.tv_sec == probed.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == probed.st_mtim.tv_nsec) {
        readableEnd_ = PicturesEnd{playingIndex_, end / static_cast<int64_t>(GST_MSECOND)};
    }
    const std::string why = " (the recording is damaged or was cut short).";
    if (picturesShort && piece.videoEndNs.load() < 0) {
        return Fail("\"" + playingFile_ + "\" holds no picture in the range from " +
                    seconds(piece.inNs) + " to " + seconds(piece.outNs) + why);
    }
    return Fail(std::string(picturesShort ? "The pictures of \"" : "The sound of \"") +
                playingFile_ + (picturesShort ? "\" end at " : "\" ends at ") + seconds(end) +
                ", before the range's end at " + seconds(piece.outNs) + why);
}

bool ExportRun::RunPiece(size_t index, int64_t baseNs) {
    PieceGraph graph;
    const bool ok = BuildPiece(index, baseNs, &graph) && PlayPiece(index, graph);
    playingPiece_ = nullptr;
    prerollingPiece_ = nullptr;
    if (!ok) {
        // A streaming thread of the piece may wait on the encoder: the encoder goes first, which
        // lets it go, and then the piece.
        encoder_.Teardown();
    }
    return ok;
}

bool ExportRun::PlayPiece(size_t index, PieceGraph& graph) {
    const ClipSegment& segment = plan_.segments[index];
    playingFile_ = segment.front;
    playingIndex_ = index;
    GstElement* pipeline = graph.pipeline.get();
    bool asyncDone = false;
    bool eos = false;
    auto waitFor = [&](bool* flag, int timeoutMs) {
        *flag = false;
        const Wait wait = Pump(
            graph.bus.get(), &asyncDone, &eos, [&] { return *flag; }, timeoutMs);
        if (wait == Wait::kCancelled) {
            result_.cancelled = true;
        }
        return wait == Wait::kDone;
    };
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        return Fail("\"" + segment.front + "\" cannot be played.");
    }
    prerollingPiece_ = &graph.context;
    if (!waitFor(&asyncDone, kPrerollTimeoutMs)) {
        return false;
    }
    // What ends from now on ends in the range. Cleared before the seek: a stream with nothing
    // in the range may end before the seek call has returned.
    graph.context.videoEnded.store(false);
    graph.context.soundEnded.store(false);
    graph.context.queueFull.store(false);
    queueFullSince_.reset();
    // From the key frame before the start, decoded and cut at the frames of the range's ends.
    // The seek goes up the picture's path first: the compositor must have it before the
    // demuxers flush, or it would wait for a flush that is already over. The sound's path
    // gets it after (a demuxer drops the repeated seek; a silence source takes it).
    GstMiniRef<GstEvent> seek(gst_event_new_seek(
        1.0, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        segment.inMs * GST_MSECOND, GST_SEEK_TYPE_SET, segment.outMs * GST_MSECOND));
    bool sought = gst_element_send_event(
        graph.videoSink.get(), GST_EVENT(gst_mini_object_ref(GST_MINI_OBJECT(seek.get()))));
    if (sought && graph.audioSink) {
        sought = gst_element_send_event(
            graph.audioSink.get(), GST_EVENT(gst_mini_object_ref(GST_MINI_OBJECT(seek.get()))));
    }
    if (!sought) {
        return Fail("\"" + segment.front + "\" cannot be cut at " + std::to_string(segment.inMs) +
                    " ms.");
    }
    playingPiece_ = &graph.context;
    if (!waitFor(&asyncDone, kPrerollTimeoutMs)) {
        return false;
    }
    // Playing, the queues fill whenever the encoder is the slower side.
    prerollingPiece_ = nullptr;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return Fail("\"" + segment.front + "\" cannot be played.");
    }
    if (!waitFor(&eos, kStallTimeoutMs)) {
        return false;
    }
    // Both streams may have ended early together, which ends the piece as if it were whole.
    if (!PieceCanGoOn(graph.context)) {
        return false;
    }
    // The pictures the piece should have given, from its start to its last picture's end (a
    // damaged table may leave holes between), and how far its tracks end short of its range.
    const PieceContext& piece = graph.context;
    const int64_t videoEnd = std::max(piece.videoEndNs.load(), piece.inNs);
    expectedFrames_ += (videoEnd - piece.inNs + piece.frameNs / 2) / piece.frameNs;
    pictureTailShortNs_ = std::max<int64_t>(piece.outNs - videoEnd, 0);
    soundTailShortNs_ = piece.soundEndNs.load() < 0
                            ? 0
                            : std::max<int64_t>(piece.outNs - piece.soundEndNs.load(), 0);
    return true;
}

bool ExportRun::Finish() {
    gst_app_src_end_of_stream(GST_APP_SRC(bridge_.video.get()));
    if (bridge_.audio) {
        gst_app_src_end_of_stream(GST_APP_SRC(bridge_.audio.get()));
    }
    bool eos = false;
    const Wait wait = Pump(
        nullptr, nullptr, &eos, [&] { return eos; }, kStallTimeoutMs);
    if (wait == Wait::kCancelled) {
        result_.cancelled = true;
    }
    if (wait != Wait::kDone) {
        return false;
    }
    encoder_.Teardown();
    // A recording that declares more than it holds (a damaged index) gives a range past its
    // pictures nothing to show: a clip without any picture is no clip of the range.
    if (bridge_.frames.load() == 0) {
        return Fail("The recordings hold no picture in the range.");
    }
    if (!MarkAndCheckOutput()) {
        return false;
    }
    // On the disk before it gets its name, so a crash right after cannot leave a cut file there.
    const int fd = ::open(scratchPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return PlaceOutput();
}

bool ExportRun::MarkAndCheckOutput() {
    const std::string unreadable = "The written clip cannot be read back: ";
    std::optional<ClipFileIndex> index = ReadClipFileIndex(scratchPath_);
    if (!index) {
        return Fail(unreadable + "it has no movie index.");
    }
    ClipFileMarks marks;
    marks.clipMs = result_.durationMs;
    const ClipTrackIndex* sound = index->Track("soun");
    const int64_t soundSamples = bridge_.soundSamples.load();
    if (sound != nullptr && sound->timescale != 0) {
        // What the encoder wrote beyond the samples it was given came before them.
        const uint64_t given = gst_util_uint64_scale_int(
            static_cast<guint64>(soundSamples), static_cast<gint>(sound->timescale), audioRate_);
        marks.soundLeadIn = sound->mediaDuration > given ? sound->mediaDuration - given : 0;
    }
    if (!ApplyClipFilePatches(scratchPath_, PlanClipFileMarks(*index, marks))) {
        return Fail(unreadable + std::strerror(errno) + ".");
    }
    index = ReadClipFileIndex(scratchPath_);
    if (!index) {
        return Fail(unreadable + "it has no movie index.");
    }

    // Within a frame, as a player counts the clip's length.
    const int64_t frameMs = (1000 * result_.fpsDenominator + result_.fpsNumerator - 1) /
                            std::max(result_.fpsNumerator, 1);
    // Within a frame of the clip's end, less what the last recording's track ends short.
    auto near = [&](int64_t ms, int64_t shortNs) {
        return ms <= result_.durationMs + frameMs &&
               ms >= result_.durationMs - frameMs - shortNs / static_cast<int64_t>(GST_MSECOND);
    };
    auto seconds = [](int64_t ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms) / 1000.0);
        return std::string(text);
    };
    std::vector<std::string> missing;
    const int64_t frames = bridge_.frames.load();
    const int64_t expectedFrames = expectedFrames_;
    const ClipTrackIndex* video = index->Track("vide");
    if (video == nullptr || video->sampleEntries == 0 || video->samples == 0) {
        missing.push_back("it has no picture track");
    } else {
        // A frame may round away at each piece's ends.
        if (static_cast<int64_t>(video->samples) != frames ||
            std::llabs(static_cast<int64_t>(video->samples) - expectedFrames) >
                static_cast<int64_t>(plan_.segments.size())) {
            missing.push_back("it holds " + std::to_string(video->samples) + " of its " +
                              std::to_string(expectedFrames) + " pictures");
        } else if (!near(video->MediaMs(), pictureTailShortNs_)) {
            missing.push_back("its pictures last " + seconds(video->MediaMs()) + " of " +
                              seconds(result_.durationMs));
        }
    }
    sound = index->Track("soun");
    if (result_.sound) {
        if (sound == nullptr || sound->sampleEntries == 0 || sound->samples == 0) {
            missing.push_back("its sound track holds no sound");
        } else {
            const int64_t soundMs = sound->mediaDuration > sound->editMediaStart
                                        ? sound->ToMs(sound->mediaDuration - sound->editMediaStart)
                                        : 0;
            if (!near(soundMs, soundTailShortNs_)) {
                missing.push_back("its sound lasts " + seconds(soundMs) + " of " +
                                  seconds(result_.durationMs));
            }
        }
    } else if (sound != nullptr) {
        missing.push_back("it has a sound track the recordings have not");
    }
    const ClipTrackIndex* text = index->TrackOf("tx3g");
    if (!lines_.empty() && (text == nullptr || text->samples == 0)) {
        missing.push_back("its telemetry track is missing");
    }

    // The viewer's own reader: the streams it offers and the length it shows.
    RecordingLayout layout;
    if (!CRecordingSource::Probe(scratchPath_, kProbeTimeoutMs, &layout)) {
        missing.push_back("the viewer cannot read it");
    } else {
        if (layout.videoCount != 1) {
            missing.push_back("the viewer finds " + std::to_string(layout.videoCount) +
                              " picture tracks in it");
        }
        if ((layout.sound == RecordingSound::kAac) != result_.sound) {
            missing.push_back(result_.sound ? "the viewer finds no sound in it"
                                            : "the viewer finds sound in it");
        }
        if (!lines_.empty() && StreamNamed(layout, "Telemetry 1") == nullptr) {
            missing.push_back("the viewer finds no telemetry track in it");
        }
        if (!near(layout.durationMs, 0)) {
            missing.push_back("the viewer shows it " + seconds(layout.durationMs) + " long");
        }
    }
    if (!lines_.empty()) {
        CTelemetryTrackReader reader;
        size_t read = 0;
        if (reader.OpenFile(scratchPath_)) {
            char line[1024];
            for (;;) {
                int size = sizeof line, timeMs = 0;
                const int got = reader.ReadLine(line, &size, &timeMs);
                if (got == CTelemetryTrackReader::kLine) {
                    ++read;
                } else if (got != CTelemetryTrackReader::kSampleWithoutLine) {
                    break;
                }
            }
        }
        if (read != lines_.size()) {
            missing.push_back("it gives " + std::to_string(read) + " of its " +
                              std::to_string(lines_.size()) + " telemetry lines");
        }
    }
    if (missing.empty()) {
        return true;
    }
    std::string sentence = "The written clip is not whole: ";
    for (size_t i = 0; i < missing.size(); ++i) {
        sentence += (i == 0 ? "" : "; ") + missing[i];
    }
    return Fail(sentence + ".");
}

bool ExportRun::PlaceOutput() {
    const std::string& out = options_.outputPath;
    if (options_.overwrite) {
        if (::rename(scratchPath_.c_str(), out.c_str()) != 0) {
            return Fail("The clip could not be saved as \"" + out + "\": " + std::strerror(errno) +
                        ".");
        }
    } else if (::renameat2(AT_FDCWD, scratchPath_.c_str(), AT_FDCWD, out.c_str(),
                           RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            return Fail("\"" + out + "\" exists already.");
        }
        // A file system without the no-replace rename: the check and the rename are apart.
        if ((error != EINVAL && error != ENOSYS) || IsFile(out) ||
            ::rename(scratchPath_.c_str(), out.c_str()) != 0) {
            return Fail("The clip could not be saved as \"" + out +
                        "\": " + std::strerror(IsFile(out) ? EEXIST : errno) + ".");
        }
    }
    scratchPath_.clear();
    ::unlink(moovScratchPath_.c_str());
    return true;
}

ExportResult ExportRun::Run() {
    result_.outputPath = options_.outputPath;
    result_.durationMs = plan_.DurationMs();
    if (!EnsureGstInitialised()) {
        Fail("GStreamer could not be started.");
        return result_;
    }
    bool ok =
        CheckTarget() && ProbePieces() && ChooseShape() && CreateScratchFile() && BuildEncoder();
    int64_t baseNs = 0;
    for (size_t i = 0; ok && i < plan_.segments.size(); ++i) {
        ok = RunPiece(i, baseNs);
        baseNs += plan_.segments[i].DurationMs() * static_cast<int64_t>(GST_MSECOND);
    }
    ok = ok && Finish();
    // The encoder goes first: a streaming thread of a piece waiting on it is then let go.
    encoder_.Teardown();
    result_.frames = bridge_.frames.load();
    if (result_.cancelled) {
        result_.error = "The export was cancelled.";
        ok = false;
    }
    result_.ok = ok;
    if (ok) {
        ReportProgress();
    }
    return result_;
}

}  // namespace

ExportResult ExportClip(const ClipPlan& plan, const ExportOptions& options,
                        const ExportProgress& progress, const std::atomic<bool>* cancel) {
    // A damaged recording is found on the way (it cannot be read, or its pictures end before
    // its length): the clip is then made again of the readable part, cut where the pictures
    // end. Each time the plan gets shorter, so this ends.
    ClipPlan current = plan;
    for (;;) {
        ExportRun run(current, options, progress, cancel);
        ExportResult result = run.Run();
        const std::optional<ExportRun::PicturesEnd>& end = run.ReadableEnd();
        if (result.ok || result.cancelled || !end || end->piece >= current.segments.size()) {
            if (result.ok) {
                result.segments = current.segments;
                result.leftOut = current.leftOut;
                result.notice = LeftOutSentence(current.leftOut);
            }
            return result;
        }
        // Where the range of `current` begins in the asked range, and where it ends.
        int64_t rangeStart = 0;
        int64_t rangeEnd = 0;
        for (const ClipLeftOut& part : current.leftOut) {
            if (part.fromMs == 0) {
                rangeStart = part.toMs;
            }
            rangeEnd = std::max(rangeEnd, part.toMs);
        }
        rangeEnd = std::max(rangeEnd, rangeStart + current.DurationMs());

        ClipPlan cut;
        const ClipSegment& damaged = current.segments[end->piece];
        cut.segments.assign(current.segments.begin(),
                            current.segments.begin() + static_cast<ptrdiff_t>(end->piece));
        if (end->endMs > damaged.inMs) {
            ClipSegment readable = damaged;
            readable.outMs = std::min(end->endMs, damaged.outMs);
            cut.segments.push_back(readable);
        }
        if (cut.DurationMs() <= 0) {
            return result;  // no readable picture: the run's own sentence
        }
        for (const ClipLeftOut& part : current.leftOut) {
            if (part.fromMs == 0 && rangeStart > 0) {
                cut.leftOut.push_back(part);
            }
        }
        cut.leftOut.push_back({damaged.front, rangeStart + cut.DurationMs(), rangeEnd});
        current = std::move(cut);
    }
}
