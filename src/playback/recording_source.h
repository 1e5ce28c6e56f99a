#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playback/gst_support.h"
#include "telemetry/telemetry_track_reader.h"

// What a recording file holds, as the demuxer sees it.
enum class RecordingSound { kNone, kPcm, kAac, kOther };

struct RecordingStream {
    std::string demuxPad;  // the demuxer's pad name ("video_0", "audio_0", "subtitle_0")
    std::string
        output;  // our output name: "Video 1", "Video 2", "Audio 1", "Telemetry 1", "Data 1"
    GstCapsRef caps;
};

struct RecordingLayout {
    std::vector<RecordingStream> streams;
    int videoCount = 0;
    RecordingSound sound = RecordingSound::kNone;  // of the first sound stream
    int64_t durationMs = 0;                        // 0 when the file does not say
};

// The source of a media graph: reads a recording file through the demuxer and offers one
// output pad per stream, named so that video outputs contain "Video" and sound outputs
// "Audio", plus the telemetry line reader of the file.
class CRecordingSource {
public:
    CRecordingSource() = default;
    ~CRecordingSource();
    CRecordingSource(const CRecordingSource&) = delete;
    CRecordingSource& operator=(const CRecordingSource&) = delete;

    // Reads the file's streams within timeoutMs. False when the file is missing, unreadable,
    // not a recording, or the demuxer does not finish in time.
    static bool Probe(const std::string& path, int timeoutMs, RecordingLayout* layout);

    // Builds the source element for the file: a bin whose pads are the layout's outputs.
    // The streams appear when the graph starts; until then the pads have no data.
    bool Load(const std::string& path, const RecordingLayout& layout);
    GstElement* Element() const { return bin_.get(); }

    // Kept for the graph's callers; this source reads every file the same way.
    void SetParseOption(int option) { parseOption_ = option; }
    int ParseOption() const { return parseOption_; }

    // One telemetry line per call (results as CTelemetryTrackReader::ReadLine).
    int ReadTelemetryLine(char* buffer, int* size, int* timeMs);

private:
    static void OnPadAdded(GstElement* demux, GstPad* pad, gpointer self);

    struct Output {
        std::string demuxPad;
        GstPadRef ghost;
    };

    GstElementRef bin_;
    GstElementRef demux_;
    std::vector<Output> outputs_;  // fixed after Load; read by the streaming thread
    GstSignalConnection padAdded_;
    std::string path_;
    int parseOption_ = 0;
    bool telemetryOpened_ = false;
    CTelemetryTrackReader telemetry_;
};
