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

#include "export/bin_builder.h"
#include "export/clip_encode_pipeline.h"
#include "export/clip_file_index.h"
#include "export/clip_read_back.h"
#include "export/clip_scratch_file.h"
#include "export/clip_target_check.h"
#include "export/composed_picture_overlay.h"
#include "export/export_paths.h"
#include "export/overlay_painter.h"
#include "export/piece_compositor.h"
#include "export/piece_sources.h"
#include "export/recording_streams.h"
#include "export/stop_pipeline.h"
#include "foundation/stale_temporaries.h"
#include "playback/gst_support.h"
#include "playback/recording_source.h"
#include "playback/telemetry_track_reader.h"

namespace {

// Bounds of the waits. A running export has no bound as a whole (a long clip takes its time),
// but it must keep writing: one that stops moving for a minute has failed.
constexpr int kPrerollTimeoutMs = 20000;
constexpr int kStallTimeoutMs = 60000;
constexpr int kPollMs = 20;
constexpr auto kQueueFullPrerollLimit = std::chrono::seconds(1);
// How far apart the tracks of a camera's recording may end.
constexpr int64_t kTrackEndsApartNs = 250 * GST_MSECOND;
constexpr int kDefaultAudioRate = 48000;

using Clock = std::chrono::steady_clock;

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

// What the streaming threads of one piece need: the cut and where it goes in the clip.
struct PieceContext {
    ClipEncoderInputs* bridge = nullptr;
    int64_t inNs = 0;
    int64_t outNs = 0;
    int64_t baseNs = 0;
    int64_t frameNs = 0;
    int audioRate = kDefaultAudioRate;
    int audioFrameBytes = 4;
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

// One piece of the clip being decoded: its pipeline and what its streaming threads use, torn
// down in that order.
struct PieceGraph {
    GstElementRef pipeline;
    GstBusRef bus;
    std::unique_ptr<CRecordingSource> front;
    std::unique_ptr<CRecordingSource> rear;
    GstElementRef videoSink;
    GstElementRef audioSink;
    std::unique_ptr<ComposedPictureOverlay> overlay;
    std::vector<GstSignalConnection> queueSignals;
    PieceContext context;

    ~PieceGraph() { Teardown(); }
    void Teardown() {
        StopPipeline(pipeline, bus);  // before anything the streaming threads use goes
        if (overlay) {
            overlay->Detach();
        }
        queueSignals.clear();
        videoSink.Reset();
        audioSink.Reset();
        bus.Reset();
        pipeline.Reset();
        front.reset();
        rear.reset();
    }
};

class ExportRun {
public:
    ExportRun(const ClipPlan& plan, const ExportOptions& options, const ExportProgress& progress,
              const std::atomic<bool>* cancel)
        : plan_(plan), options_(options), progress_(progress), cancel_(cancel) {}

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
    bool CheckTarget() {
        const std::string refused = CheckClipTarget(options_.outputPath, options_.overwrite, plan_);
        return refused.empty() || Fail(refused);
    }
    bool ProbePieces();
    bool ChooseShape();
    bool CreateScratchFile() {
        const std::string failed = scratch_.Create(options_.outputPath);
        return failed.empty() || Fail(failed);
    }
    ClipEncoding Encoding() const;
    bool BuildEncoder();
    bool RunPiece(size_t index, int64_t baseNs);
    bool PlayPiece(size_t index, PieceGraph& graph);
    bool BuildPiece(size_t index, int64_t baseNs, PieceGraph* graph);
    void AddSoundBranch(BinBuilder& b, GstPad* source, bool aac, GstElement* sink);
    bool Finish();
    // Marks the written file and reads it back, failing with what is missing unless it holds
    // the clip as it was made.
    bool MarkAndCheckOutput();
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

    ClipScratchFile scratch_;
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
    ClipEncodePipeline encoder_;
    int64_t reportedMs_ = -1;
};

bool ExportRun::ProbePieces() {
    if (plan_.segments.empty() || plan_.DurationMs() <= 0) {
        return Fail("The clip holds no recording.");
    }
    for (const ClipSegment& segment : plan_.segments) {
        auto piece = std::make_unique<PieceSources>();
        std::string error;
        if (!ProbePieceSources(segment, piece.get(), &error)) {
            readableEnd_ = PicturesEnd{pieces_.size(), segment.inMs};
            return Fail(error);
        }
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

ClipEncoding ExportRun::Encoding() const {
    ClipEncoding encoding;
    encoding.size = frame_.output;
    encoding.fpsNumerator = result_.fpsNumerator;
    encoding.fpsDenominator = result_.fpsDenominator;
    encoding.videoEncoder = result_.videoEncoder;
    encoding.sound = result_.sound;
    encoding.audioEncoder = result_.audioEncoder;
    encoding.audioRate = audioRate_;
    encoding.audioChannels = audioChannels_;
    return encoding;
}

bool ExportRun::BuildEncoder() {
    const std::string failed = encoder_.Start(Encoding(), scratch_.Path(), scratch_.IndexPath(),
                                              lines_, plan_.DurationMs());
    return failed.empty() || Fail(failed);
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
    PieceCompositor compositor;
    compositor.Add(b, size, fps);
    GstElement* frameCaps = compositor.Output();
    GstElement* queue = b.Add("queue");
    GstElement* videoSink = b.Add("appsink");
    if (!b.Ok()) {
        return Fail("The clip cannot be made: " + b.Error() + ".");
    }
    b.Link(frameCaps, queue);
    b.Link(queue, videoSink);

    PieceContext& context = graph->context;
    context.bridge = &encoder_.Inputs();
    context.inNs = segment.inMs * static_cast<int64_t>(GST_MSECOND);
    context.outNs = segment.outMs * static_cast<int64_t>(GST_MSECOND);
    context.baseNs = baseNs;
    context.frameNs = static_cast<int64_t>(
        gst_util_uint64_scale_int(GST_SECOND, result_.fpsDenominator, result_.fpsNumerator));
    context.audioRate = audioRate_;
    context.toRecordingEnd =
        sources.front.durationMs > 0 && segment.outMs >= sources.front.durationMs - 1;
    context.audioFrameBytes = 4 * audioChannels_;

    GstCapsRef plain(gst_caps_from_string("video/x-raw,format=I420"));
    g_object_set(videoSink, "caps", plain.get(), "sync", FALSE, "enable-last-sample", FALSE,
                 nullptr);
    GstAppSinkCallbacks videoCallbacks{};
    videoCallbacks.new_sample = OnVideoSample;
    videoCallbacks.eos = OnVideoEnd;
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &videoCallbacks, &context, nullptr);
    graph->videoSink = GstElementRef::Share(videoSink);
    if (painter_) {
        graph->overlay = std::make_unique<ComposedPictureOverlay>(
            painter_.get(), &sources.telemetry, options_.speedUnit, size);
        GstPadRef composed(gst_element_get_static_pad(frameCaps, "src"));
        graph->overlay->Attach(composed.get());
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
        if (GstElement* input =
                compositor.AddCamera(b, pad.get(), format.decoder, *frame_.front, 0)) {
            inputQueues_.push_back(input);
        }
        used.emplace_back(graph->front.get(), "Video 1");
    }
    if (frame_.rear) {
        if (sources.rearVideo != nullptr) {
            CRecordingSource* source = graph->rear ? graph->rear.get() : graph->front.get();
            const VideoFormat format = *VideoFormatOf(*sources.rearVideo);
            GstPadRef pad = padOf(source, sources.rearOutput);
            if (GstElement* input =
                    compositor.AddCamera(b, pad.get(), format.decoder, *frame_.rear, 1)) {
                inputQueues_.push_back(input);
            }
            used.emplace_back(source, sources.rearOutput);
        } else if (!frame_.front) {
            // The rear picture alone, and this recording has none: black of its length.
            compositor.AddBlack(b, *frame_.rear);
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
        graph->queueSignals.emplace_back(input, "overrun", G_CALLBACK(OnQueueFull), &context);
    }
    inputQueues_.clear();
    graph->bus = GstBusRef(gst_element_get_bus(pipeline));
    return true;
}

void ExportRun::ReportProgress() {
    const int64_t doneMs = encoder_.Inputs().writtenNs.load() / static_cast<int64_t>(GST_MSECOND);
    if (doneMs != reportedMs_) {
        reportedMs_ = doneMs;
        if (progress_) {
            progress_(std::min(doneMs, result_.durationMs), result_.durationMs);
        }
    }
}

ExportRun::Wait ExportRun::Pump(GstBus* bus, bool* asyncDone, bool* eos,
                                const std::function<bool()>& done, int timeoutMs) {
    int64_t lastWritten = encoder_.Inputs().writtenNs.load();
    auto lastMove = Clock::now();
    for (;;) {
        if (cancel_ != nullptr && cancel_->load()) {
            return Wait::kCancelled;
        }
        // The encoder's own messages: an error there (a full disk) ends the export.
        while (GstMessageRef message{gst_bus_pop_filtered(
            encoder_.Bus(), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))}) {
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
        const int64_t written = encoder_.Inputs().writtenNs.load();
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
    encoder_.EndInputs();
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
    if (encoder_.Inputs().frames.load() == 0) {
        return Fail("The recordings hold no picture in the range.");
    }
    if (!MarkAndCheckOutput()) {
        return false;
    }
    // On the disk before it gets its name, so a crash right after cannot leave a cut file there.
    scratch_.Sync();
    const std::string placed = scratch_.PlaceAs(options_.outputPath, options_.overwrite);
    return placed.empty() || Fail(placed);
}

bool ExportRun::MarkAndCheckOutput() {
    ClipExpectation expected;
    expected.durationMs = result_.durationMs;
    expected.fpsNumerator = result_.fpsNumerator;
    expected.fpsDenominator = result_.fpsDenominator;
    expected.frames = encoder_.Inputs().frames.load();
    expected.expectedFrames = expectedFrames_;
    expected.pieces = plan_.segments.size();
    expected.pictureTailShortNs = pictureTailShortNs_;
    expected.soundTailShortNs = soundTailShortNs_;
    expected.sound = result_.sound;
    expected.audioRate = audioRate_;
    expected.soundSamples = encoder_.Inputs().soundSamples.load();
    expected.telemetryLines = lines_.size();
    const std::string missing = MarkAndCheckClip(scratch_.Path(), expected);
    return missing.empty() || Fail(missing);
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
    result_.frames = encoder_.Inputs().frames.load();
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
