/*
 * Finds out a recording's streams with a short-lived pipeline, then builds the bin that plays
 * them. Probe lets the demuxer announce its pads and collects them through callbacks into a state
 * it shares, under a mutex, with the waiting caller. Load turns the resulting layout into output
 * pads that have no target yet, so they exist before any data flows; OnPadAdded connects each one
 * when the demuxer announces the pad of the same name. Telemetry takes a separate way, read from
 * the file by path.
 */
#include "playback/recording_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct ProbeState {
    std::mutex mutex;
    std::vector<std::pair<std::string, GstCapsRef>> pads;
    bool complete = false;
    // The demuxer said the file is damaged before it had announced all its streams. It may
    // still go on to announce the others, but whether the waiting thread saw the error or the
    // announcement first is a matter of scheduling; what the streaming thread did first is not.
    bool failedBeforeComplete = false;
};

// Runs in the thread that posts, so it sees an error in its order with the announcement.
GstBusSyncReply OnProbeMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* state = static_cast<ProbeState*>(data);
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->complete) {
            state->failedBeforeComplete = true;
        }
    }
    // The message still goes on to the bus queue, where it wakes the wait in Probe.
    return GST_BUS_PASS;
}

void OnProbePad(GstElement*, GstPad* pad, gpointer data) {
    auto* state = static_cast<ProbeState*>(data);
    // A pad has no current caps until they are set on it; the query then tells what it could
    // carry. Either call returns a reference of our own, which GstCapsRef takes over without
    // adding one.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    gchar* name = gst_pad_get_name(pad);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->pads.emplace_back(name ? name : "", GstCapsRef(caps));
    g_free(name);
}

void OnProbeNoMorePads(GstElement*, gpointer data) {
    auto* state = static_cast<ProbeState*>(data);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->complete = true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Judges by the first caps structure only. MPEG audio counts as AAC for versions 2 and 4; version
// 1, which covers MP3, gives kOther, and so does a missing version field.
RecordingSound SoundOf(GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0)
        return RecordingSound::kOther;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* media = gst_structure_get_name(s);
    if (g_str_equal(media, "audio/x-raw"))
        return RecordingSound::kPcm;
    int version = 0;
    if (g_str_equal(media, "audio/mpeg") && gst_structure_get_int(s, "mpegversion", &version) &&
        (version == 2 || version == 4)) {
        return RecordingSound::kAac;
    }
    return RecordingSound::kOther;
}

bool IsReadableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size > 0 && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

CRecordingSource::~CRecordingSource() {
    // The graph owning the bin has stopped its streaming threads before the source goes.
    padAdded_.Disconnect();
}

// Blocks the caller for about timeoutMs at most while it waits for the announcement. The layout is
// filled only after a complete one, so on false it holds just its defaults.
bool CRecordingSource::Probe(const std::string& path, int timeoutMs, RecordingLayout* layout) {
    *layout = RecordingLayout();
    if (!IsReadableFile(path) || !EnsureGstInitialised())
        return false;

    GstElementRef pipeline(gst_pipeline_new("probe"));
    GstElementRef file = MakeElement("filesrc", "file");
    GstElementRef demux = MakeElement("qtdemux", "demux");
    if (!pipeline || !file || !demux)
        return false;
    g_object_set(file.get(), "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), file.get(), demux.get(), nullptr);
    if (!gst_element_link(file.get(), demux.get()))
        return false;

    ProbeState state;
    // Both handlers and the bus handler below are in place before the state change, because the
    // streaming thread it starts may announce pads at once.
    GstSignalConnection padAdded(demux.get(), "pad-added", G_CALLBACK(OnProbePad), &state);
    GstSignalConnection noMorePads(demux.get(), "no-more-pads", G_CALLBACK(OnProbeNoMorePads),
                                   &state);

    GstBusRef bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), OnProbeMessage, &state, nullptr);
    bool complete = false;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                // The lock ends with this block: held during the wait below, it would stall the
                // very callbacks being waited for.
                std::lock_guard<std::mutex> lock(state.mutex);
                if (state.failedBeforeComplete) {
                    break;
                }
                if (state.complete) {
                    complete = true;
                    break;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            // Serves as the pause between two looks at the state, cut short by an error or end of
            // stream. No-more-pads posts no message here, so it is noticed within about 10 ms; the
            // deadline can be overrun by as much.
            GstMessageRef message(gst_bus_timed_pop_filtered(
                bus.get(), 10 * GST_MSECOND,
                static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
            if (message) {
                // The streams were announced before any data flowed, so a later error does
                // not undo a complete announcement; an earlier one says the header is
                // damaged, and the file is no recording however far the demuxer got since.
                std::lock_guard<std::mutex> lock(state.mutex);
                complete = state.complete && !state.failedBeforeComplete;
                break;
            }
        }
    }
    gint64 duration = 0;
    // Asked while the demuxer still has the file's header, so before the pipeline goes to NULL.
    // The answer is in nanoseconds and is cut to whole milliseconds: 1,234,567,890 becomes 1234.
    // Without an answer the duration keeps its default and the probe still succeeds.
    if (complete && gst_element_query_duration(demux.get(), GST_FORMAT_TIME, &duration) &&
        duration > 0) {
        layout->durationMs = duration / GST_MSECOND;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // No thread posts any more; the handler must not outlive the state it writes to.
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    // Messages left on the bus hold their senders, and so the pipeline itself.
    gst_bus_set_flushing(bus.get(), TRUE);
    padAdded.Disconnect();
    noMorePads.Disconnect();
    if (!complete)
        return false;

    // Outputs are numbered from 1 within their kind, in the order of announcement: video_0,
    // audio_0, video_1 become "Video 1", "Audio 1", "Video 2".
    int videos = 0, sounds = 0, texts = 0, others = 0;
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto& [name, caps] : state.pads) {
        RecordingStream stream;
        stream.demuxPad = name;
        if (StartsWith(name, "video_")) {
            stream.output = "Video " + std::to_string(++videos);
        } else if (StartsWith(name, "audio_")) {
            // The first audio stream alone decides the layout's sound. Its caps are read here,
            // before they are moved into the stream below.
            if (++sounds == 1)
                layout->sound = SoundOf(caps.get());
            stream.output = "Audio " + std::to_string(sounds);
        } else if (StartsWith(name, "subtitle_")) {
            stream.output = "Telemetry " + std::to_string(++texts);
        } else {
            stream.output = "Data " + std::to_string(++others);
        }
        stream.caps = std::move(caps);
        layout->streams.push_back(std::move(stream));
    }
    layout->videoCount = videos;
    return true;
}

// Works once per source: as soon as the bin exists, further calls return false, also when a later
// step of the first call failed. The layout must come from the same file, since its pad names are
// matched again during playback.
bool CRecordingSource::Load(const std::string& path, const RecordingLayout& layout) {
    if (bin_ || !EnsureGstInitialised())
        return false;
    path_ = path;
    bin_ = GstElementRef(gst_bin_new("CLStreamParseFilter"));
    GstElementRef file = MakeElement("filesrc", "file");
    demux_ = MakeElement("qtdemux", "demux");
    if (!bin_ || !file || !demux_)
        return false;
    g_object_set(file.get(), "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(bin_.get()), file.get(), demux_.get(), nullptr);
    if (!gst_element_link(file.get(), demux_.get()))
        return false;

    for (const RecordingStream& stream : layout.streams) {
        GstPad* ghost = gst_ghost_pad_new_no_target(stream.output.c_str(), GST_PAD_SRC);
        if (!ghost)
            return false;
        // Share adds our reference and leaves the floating one alone, which the bin takes when the
        // pad is added. The output thus stays valid for OnPadAdded.
        GstPadRef held = GstPadRef::Share(ghost);
        if (!gst_element_add_pad(bin_.get(), ghost))
            return false;
        outputs_.push_back({stream.demuxPad, std::move(held)});
    }
    // Connected last, when outputs_ is complete: the handler reads the list on a streaming thread
    // without a lock, so it must not change while the bin runs.
    padAdded_ = GstSignalConnection(demux_.get(), "pad-added", G_CALLBACK(OnPadAdded), this);
    return true;
}

// A demuxer pad whose name is not in the layout stays unconnected.
void CRecordingSource::OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
    auto* source = static_cast<CRecordingSource*>(self);
    gchar* name = gst_pad_get_name(pad);
    for (const Output& output : source->outputs_) {
        if (name && output.demuxPad == name) {
            gst_ghost_pad_set_target(GST_GHOST_PAD(output.ghost.get()), pad);
            break;
        }
    }
    g_free(name);
}

int CRecordingSource::ReadTelemetryLine(char* buffer, int* size, int* timeMs) {
    // The reader opens the file on the first request only, at the path that Load stored, so Load
    // has to come first.
    if (!telemetryOpened_) {
        telemetryOpened_ = true;
        telemetry_.OpenFile(path_);
    }
    return telemetry_.ReadLine(buffer, size, timeMs);
}
