/*
 * Decodes one range of a recording and hands it, retimed, to the clip's encoder. Build wires
 * sources, compositor, sound branch and appsinks into one pipeline and fills the PieceContext; it
 * has to succeed before Pause, Play or SeekToRange, which use what it made. On the streaming
 * threads the appsink callbacks cut samples to [in, out), shift them to the piece's place in the
 * clip, push them into the encoder's sources and note their progress in the context's atomics.
 * Teardown stops those threads before it releases what they use.
 */
#include "export/piece_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <utility>

#include "export/piece_compositor.h"
#include "export/recording_streams.h"
#include "export/stop_pipeline.h"

namespace {

// Gives the buffer's place in the recording, the scale that inNs and outNs are in. A PTS can
// differ from it, and the sample's segment holds the mapping. A PTS outside the segment has no
// stream time; the raw PTS then stands in.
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

// The flow value returned goes upstream, so an encoder source that refuses a picture also stops
// the decoding. Pictures without a time, or outside the range, are dropped with GST_FLOW_OK to
// keep the stream running.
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
    // With in 2 s, out 5 s and base 10 s, a 40 ms picture at 1.98 s is cut to 2.00 to 2.02 s and
    // goes out at 10 s, lasting 20 ms. A picture at 5 s gives end <= start and is dropped.
    const int64_t start = std::max(time, piece->inNs);
    const int64_t end = std::min(time + length, piece->outNs);
    if (end <= start) {
        return GST_FLOW_OK;
    }
    const int64_t at = piece->baseNs + start - piece->inNs;
    // The times handed on rise strictly. Two pictures that both began before the start would both
    // be moved to it, and only the first is kept.
    if (at <= piece->lastVideoNs) {
        return GST_FLOW_OK;
    }
    piece->lastVideoNs = at;
    // The sample still holds the original, so the new times go on a copy. The push takes over the
    // copy whether it succeeds or not, so it is not released here.
    GstBuffer* copy = gst_buffer_copy(buffer);  // shares the picture's memory
    GST_BUFFER_PTS(copy) = static_cast<GstClockTime>(at);
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(copy) = static_cast<GstClockTime>(end - start);
    const GstFlowReturn flow =
        gst_app_src_push_buffer(GST_APP_SRC(piece->encoder->video.get()), copy);
    if (flow == GST_FLOW_OK) {
        // Only what the encoder accepted counts as progress. videoEndNs is in the recording's time
        // and writtenNs in the clip's: 2.02 s and 10.02 s in the example above.
        piece->videoEndNs.store(end);
        piece->encoder->frames.fetch_add(1);
        piece->encoder->writtenNs.store(at + (end - start));
    }
    return flow;
}

// Unlike a picture, a sound buffer that crosses an end of the range is cut inside, to the sample.
GstFlowReturn OnAudioSample(GstAppSink* sink, gpointer data) {
    auto* piece = static_cast<PieceContext*>(data);
    GstSampleRef sample(gst_app_sink_pull_sample(sink));
    if (!sample) {
        return GST_FLOW_FLUSHING;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) || !piece->encoder->audio) {
        return GST_FLOW_OK;
    }
    // Cut to the samples of [in, out): the clip's sound ends with its pictures.
    const int64_t pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    // The clipping compares buffer PTS values, so the range is moved onto that scale. A PTS of 0.5
    // s at stream time 2.5 s gives an offset of 2 s, and an in point of 2.4 s becomes a cut start
    // of 0.4 s. A negative result is raised to 0, as it would turn into a huge unsigned time.
    const int64_t offset = StreamTimeOf(sample.get(), buffer) - pts;
    GstSegment cut;
    gst_segment_init(&cut, GST_FORMAT_TIME);
    cut.start = static_cast<guint64>(std::max<int64_t>(piece->inNs - offset, 0));
    cut.stop = static_cast<guint64>(std::max<int64_t>(piece->outNs - offset, 0));
    // The clipping consumes the reference it is given, hence the extra one: the sample keeps its
    // own. Null means that the buffer lay wholly outside the range.
    GstBuffer* clipped = gst_audio_buffer_clip(gst_buffer_ref(buffer), &cut, piece->audioRate,
                                               piece->audioFrameBytes);
    if (clipped == nullptr) {
        return GST_FLOW_OK;
    }
    // A buffer that needed no cut can come back as the same one the sample holds, so it must be
    // made writable before its times change.
    clipped = gst_buffer_make_writable(clipped);
    const int64_t at =
        piece->baseNs + static_cast<int64_t>(GST_BUFFER_PTS(clipped)) + offset - piece->inNs;
    // One sample here spans all channels. The duration is worked out from this count rather than
    // taken from the input: 4800 samples at 48000 Hz last 100 ms.
    const gsize samples = gst_buffer_get_size(clipped) / static_cast<gsize>(piece->audioFrameBytes);
    GST_BUFFER_PTS(clipped) = static_cast<GstClockTime>(std::max<int64_t>(at, 0));
    GST_BUFFER_DTS(clipped) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(clipped) = gst_util_uint64_scale_int(samples, GST_SECOND, piece->audioRate);
    const GstFlowReturn flow =
        gst_app_src_push_buffer(GST_APP_SRC(piece->encoder->audio.get()), clipped);
    if (flow == GST_FLOW_OK) {
        // Takes the shift into the clip back out, so that soundEndNs is in the recording's time
        // like videoEndNs.
        piece->soundEndNs.store(at + static_cast<int64_t>(GST_BUFFER_DURATION(clipped)) -
                                piece->baseNs + piece->inNs);
        piece->encoder->soundSamples.fetch_add(static_cast<int64_t>(samples));
    }
    return flow;
}

// Called on a streaming thread, hence the atomic. Nothing here clears the flag again, and a queue
// can also fill in ordinary playing, so it only tells something about the preroll.
void OnQueueFull(GstElement*, gpointer data) {
    static_cast<PieceContext*>(data)->queueFull.store(true);
}

// The stream ends at the stop of the seek or where the data runs out, whichever comes first;
// videoEndNs tells how far the pictures got.
void OnVideoEnd(GstAppSink*, gpointer data) {
    static_cast<PieceContext*>(data)->videoEnded.store(true);
}

void OnSoundEnd(GstAppSink*, gpointer data) {
    static_cast<PieceContext*>(data)->soundEnded.store(true);
}

}  // namespace

// Links a sound stream, or silence when `source` is null, through conversion into `sink`. Failures
// stay in `b`, which Build checks after the call.
void PiecePipeline::AddSoundBranch(BinBuilder& b, GstPad* source, bool aac,
                                   const ClipEncoding& encoding, GstElement* sink) {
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
        // Only AAC needs a decoder; other sound goes straight from the queue to the converter.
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
            // A tenth of a second per buffer: 4800 samples at 48000 Hz.
            g_object_set(silence, "samplesperbuffer", encoding.audioRate / 10, nullptr);
        }
        last = silence;
    }
    GstElement* convert = b.Add("audioconvert");
    GstElement* resample = b.Add("audioresample");
    // OnAudioSample counts bytes on the strength of this format: 4 per F32LE value, interleaved,
    // at the encoder's rate. A change here has to go along with audioFrameBytes in Build.
    GstElement* caps = b.AddCaps(
        "audio/x-raw,format=F32LE,layout=interleaved,rate=" + std::to_string(encoding.audioRate) +
        ",channels=" + std::to_string(encoding.audioChannels));
    b.Link(last, convert);
    b.Link(convert, resample);
    b.Link(resample, caps);
    b.Link(caps, sink);
}

// The steps depend on each other: the recordings are loaded before their elements join the bin,
// the context is filled before a callback can run, and `used` is complete before the remaining
// outputs are drained.
std::string PiecePipeline::Build(const PieceSetup& setup, ClipEncoderInputs* inputs) {
    const ClipSegment& segment = *setup.segment;
    const PieceSources& sources = *setup.sources;
    const FrameLayout& frame = *setup.frame;
    const ClipEncoding& encoding = setup.encoding;
    inputQueues_.clear();
    pipeline_ = GstElementRef(gst_pipeline_new("export-piece"));
    if (!pipeline_) {
        return "GStreamer could not make a pipeline.";
    }
    GstElement* pipeline = pipeline_.get();
    BinBuilder b(pipeline);

    // Loaded even when the layout shows only the rear camera, because the sound comes from this
    // recording and the rear picture may be one of its streams.
    front_ = std::make_unique<CRecordingSource>();
    if (!front_->Load(segment.front, sources.front)) {
        return "\"" + segment.front + "\" cannot be read as a recording.";
    }
    b.AddExisting(front_->Element(), "front-source");
    if (frame.rear && !sources.rearFile.empty()) {
        rear_ = std::make_unique<CRecordingSource>();
        if (!rear_->Load(sources.rearFile, sources.rear)) {
            return "\"" + sources.rearFile + "\" cannot be read as a recording.";
        }
        b.AddExisting(rear_->Element(), "rear-source");
    }

    const PictureSize size = frame.output;
    const std::string fps =
        std::to_string(encoding.fpsNumerator) + "/" + std::to_string(encoding.fpsDenominator);
    // Can go away when Build returns: it only points to elements, which stay in the pipeline.
    PieceCompositor compositor;
    compositor.Add(b, size, fps);
    GstElement* frameCaps = compositor.Output();
    GstElement* queue = b.Add("queue");
    GstElement* videoSink = b.Add("appsink");
    // The caps element and the video sink are used below without a null test, so a failure up to
    // here must end the build.
    if (!b.Ok()) {
        return "The clip cannot be made: " + b.Error() + ".";
    }
    b.Link(frameCaps, queue);
    b.Link(queue, videoSink);

    PieceContext& context = context_;
    context.encoder = inputs;
    context.inNs = segment.inMs * static_cast<int64_t>(GST_MSECOND);
    context.outNs = segment.outMs * static_cast<int64_t>(GST_MSECOND);
    context.baseNs = setup.baseNs;
    // Stands in for the length of a picture that carries none; at 30/1 it is 33333333 ns.
    context.frameNs = static_cast<int64_t>(
        gst_util_uint64_scale_int(GST_SECOND, encoding.fpsDenominator, encoding.fpsNumerator));
    context.audioRate = encoding.audioRate;
    // One millisecond of tolerance: for a recording of 60000 ms, an end at 59999 ms still counts
    // as its end. An unknown duration of 0 leaves the flag false.
    context.toRecordingEnd =
        sources.front.durationMs > 0 && segment.outMs >= sources.front.durationMs - 1;
    context.audioFrameBytes = 4 * encoding.audioChannels;

    GstCapsRef plain(gst_caps_from_string("video/x-raw,format=I420"));
    // Without sync the pictures are handed on as fast as they are decoded instead of at the pace
    // of the clock.
    g_object_set(videoSink, "caps", plain.get(), "sync", FALSE, "enable-last-sample", FALSE,
                 nullptr);
    GstAppSinkCallbacks videoCallbacks{};
    videoCallbacks.new_sample = OnVideoSample;
    videoCallbacks.eos = OnVideoEnd;
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &videoCallbacks, &context, nullptr);
    videoSink_ = GstElementRef::Share(videoSink);
    if (setup.painter != nullptr) {
        overlay_ = std::make_unique<ComposedPictureOverlay>(setup.painter, &sources.telemetry,
                                                            setup.speedUnit, size);
        // Attached behind the compositor's caps, where the pictures already have the clip's size,
        // and ahead of the queue.
        GstPadRef composed(gst_element_get_static_pad(frameCaps, "src"));
        overlay_->Attach(composed.get());
    }

    // The channels. Every output of the sources is connected, the ones not shown to a sink
    // that drops what it gets, so the demuxers never stop on an unconnected stream.
    std::vector<std::pair<CRecordingSource*, std::string>> used;
    auto padOf = [](CRecordingSource* source, const std::string& output) {
        return GstPadRef(gst_element_get_static_pad(source->Element(), output.c_str()));
    };
    if (frame.front) {
        const VideoFormat format = *VideoFormatOf(*sources.frontVideo);
        GstPadRef pad = padOf(front_.get(), "Video 1");
        if (GstElement* input =
                compositor.AddCamera(b, pad.get(), format.decoder, *frame.front, 0)) {
            inputQueues_.push_back(input);
        }
        used.emplace_back(front_.get(), "Video 1");
    }
    if (frame.rear) {
        if (sources.rearVideo != nullptr) {
            // rear_ exists only when the rear camera has a file of its own; otherwise its stream
            // lies in the front recording.
            CRecordingSource* source = rear_ ? rear_.get() : front_.get();
            const VideoFormat format = *VideoFormatOf(*sources.rearVideo);
            GstPadRef pad = padOf(source, sources.rearOutput);
            // Order 1 puts the rear picture over the front one, which has 0, where their
            // rectangles overlap.
            if (GstElement* input =
                    compositor.AddCamera(b, pad.get(), format.decoder, *frame.rear, 1)) {
                inputQueues_.push_back(input);
            }
            used.emplace_back(source, sources.rearOutput);
        } else if (!frame.front) {
            // The rear picture alone, and this recording has none: black of its length.
            compositor.AddBlack(b, *frame.rear);
        }
        // Otherwise the front picture shows alone where the rear one would be.
    }
    if (encoding.sound) {
        GstElement* audioSink = b.Add("appsink");
        if (audioSink != nullptr) {
            g_object_set(audioSink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
            GstAppSinkCallbacks audioCallbacks{};
            audioCallbacks.new_sample = OnAudioSample;
            audioCallbacks.eos = OnSoundEnd;
            gst_app_sink_set_callbacks(GST_APP_SINK(audioSink), &audioCallbacks, &context, nullptr);
            audioSink_ = GstElementRef::Share(audioSink);
        }
        if (sources.sound) {
            GstPadRef pad = padOf(front_.get(), "Audio 1");
            AddSoundBranch(b, pad.get(), sources.front.sound == RecordingSound::kAac, encoding,
                           audioSink);
            used.emplace_back(front_.get(), "Audio 1");
        } else {
            AddSoundBranch(b, nullptr, false, encoding, audioSink);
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
                // With async off the sink does not take part in the preroll, so a stream that
                // gives no data cannot hold up the pause.
                g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
                GstPadRef pad = padOf(source, stream.output);
                b.LinkPadTo(pad.get(), queue);
                b.Link(queue, drop);
            }
        }
    };
    drainRest(front_.get(), sources.front);
    if (rear_) {
        drainRest(rear_.get(), sources.rear);
    }
    if (!b.Ok()) {
        return "The clip cannot be made: " + b.Error() + ".";
    }
    // Connected only once the whole build has succeeded. The list covers the queues of shown
    // cameras and of recorded sound, not the draining ones, which are meant to overflow.
    for (GstElement* input : inputQueues_) {
        queueSignals_.emplace_back(input, "overrun", G_CALLBACK(OnQueueFull), &context);
    }
    inputQueues_.clear();
    bus_ = GstBusRef(gst_element_get_bus(pipeline));
    return {};
}

// True means that the change was accepted, not that the preroll is done; that is announced on the
// bus.
bool PiecePipeline::Pause() {
    return gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool PiecePipeline::Play() {
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// The pipeline has to be at least paused. The seek limits what is decoded, while the exact cut
// stays with the callbacks and the range that Build put in the context.
bool PiecePipeline::SeekToRange(int64_t inMs, int64_t outMs) {
    // The seek goes up the picture's path first: the compositor must have it before the
    // demuxers flush, or it would wait for a flush that is already over. The sound's path
    // gets it after (a demuxer drops the repeated seek; a silence source takes it).
    GstMiniRef<GstEvent> seek(gst_event_new_seek(
        1.0, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        inMs * GST_MSECOND, GST_SEEK_TYPE_SET, outMs * GST_MSECOND));
    // Sending consumes a reference, so each send gets one of its own. Both paths carry the same
    // event with the same sequence number, by which a demuxer can tell the repeat. Without sound
    // there is no audio sink, and the picture's path alone decides the result.
    bool sought = gst_element_send_event(
        videoSink_.get(), GST_EVENT(gst_mini_object_ref(GST_MINI_OBJECT(seek.get()))));
    if (sought && audioSink_) {
        sought = gst_element_send_event(
            audioSink_.get(), GST_EVENT(gst_mini_object_ref(GST_MINI_OBJECT(seek.get()))));
    }
    return sought;
}

void PiecePipeline::Teardown() {
    StopPipeline(pipeline_, bus_);  // before anything the streaming threads use goes
    if (overlay_) {
        overlay_->Detach();
    }
    // The signal connections go while the queues they belong to are still held by the pipeline.
    queueSignals_.clear();
    videoSink_.Reset();
    audioSink_.Reset();
    bus_.Reset();
    pipeline_.Reset();
    // The sources' elements were put into the pipeline, so the sources outlast it and go last.
    front_.reset();
    rear_.reset();
}
