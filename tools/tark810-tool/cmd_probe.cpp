/*
 * Prints one JSON object with a recording's duration, video track count, sound format and number
 * of telemetry lines. The layout is probed first and decides whether the file is a recording at
 * all; the telemetry is then read line by line just to count it. A failed read is reported as such
 * at either stage, apart from a file that is no recording.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "json_writer.h"
#include "playback/recording_source.h"
#include "read_failure.h"
#include "telemetry/telemetry_scan_limits.h"
#include "telemetry/telemetry_track_reader.h"
#include "tool_command.h"

namespace {

constexpr int kProbeTimeoutMs = 5000;

// The switch has no default, which lets a compiler warn when a new sound kind is added. kNone
// leaves the switch and shares the final return with any value not listed.
const char* SoundName(RecordingSound sound) {
    switch (sound) {
        case RecordingSound::kAac:
            return "aac";
        case RecordingSound::kPcm:
            return "pcm";
        case RecordingSound::kOther:
            return "other";
        case RecordingSound::kNone:
            break;
    }
    return "none";
}

int Run(const std::vector<std::string>& args) {
    std::string path;
    bool all = false;
    for (const std::string& arg : args) {
        if (arg == "--all") {
            all = true;
        } else if (arg.empty() || arg[0] == '-' || !path.empty()) {
            return ToolError("usage: probe RECORDING [--all]");
        } else {
            path = arg;
        }
    }
    if (path.empty()) {
        return ToolError("usage: probe RECORDING [--all]");
    }
    RecordingLayout layout;
    if (!CRecordingSource::Probe(path, kProbeTimeoutMs, &layout)) {
        // A file the disk fails to give is not a damaged recording; say which it is.
        if (const auto failure = FirstReadFailure(path)) {
            return ToolError(ReadFailureSentence(path, *failure));
        }
        return ToolError("\"" + path + "\" cannot be read as a recording.");
    }
    // Lines are counted as the viewer reads them, within its limits unless --all lifts them.
    CTelemetryTrackReader reader;
    // With --all the limits are lifted, but the same object still does the counting.
    CTelemetryScanLimits limits(all);
    // A recording whose telemetry cannot be opened is no error here: unless a read failed, the
    // other values are still printed.
    if (reader.OpenFile(path)) {
        char buffer[1024];
        while (limits.MayRead()) {
            // ReadLine takes size by pointer, so it is set back to the full buffer before every
            // call.
            int size = sizeof buffer, timeMs = 0;
            // Count is given every result of ReadLine, not just lines, and its answer ends the
            // loop.
            if (!limits.Count(reader.ReadLine(buffer, &size, &timeMs))) {
                break;
            }
        }
    }
    // Lines counted up to a failed read are not the track's count.
    if (reader.ReadFailed()) {
        return ToolError(ReadFailureSentence(path, reader.ReadFailed()));
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("duration").Int(layout.durationMs);
    json.Key("videoCount").Int(layout.videoCount);
    json.Key("sound").String(SoundName(layout.sound));
    json.Key("telemetryLines").Int(limits.Lines());
    // There are two ways to be cut short, the scan limits or the reader itself, and either one
    // sets the flag.
    json.Key("telemetryCut").Bool(limits.Cut() || reader.Cut());
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

const ToolCommandRegistration registration({
    "probe",
    "probe RECORDING [--all]   duration, video tracks, sound and telemetry line count of a "
    "recording (telemetryCut: the count stopped at the viewer's limits; --all lifts them)",
    Run,
});

}  // namespace
