#include <cstdio>
#include <string>
#include <vector>

#include "json_writer.h"
#include "playback/recording_source.h"
#include "playback/telemetry_track_reader.h"
#include "tool_command.h"

namespace {

constexpr int kProbeTimeoutMs = 5000;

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
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        return ToolError("usage: probe RECORDING");
    }
    RecordingLayout layout;
    if (!CRecordingSource::Probe(args[0], kProbeTimeoutMs, &layout)) {
        return ToolError("\"" + args[0] + "\" cannot be read as a recording.");
    }
    CTelemetryTrackReader reader;
    int64_t lines = 0;
    if (reader.OpenFile(args[0])) {
        char buffer[1024];
        int size = sizeof buffer, timeMs = 0;
        while (reader.ReadLine(buffer, &size, &timeMs) == CTelemetryTrackReader::kLine) {
            ++lines;
            size = sizeof buffer;
        }
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("duration").Int(layout.durationMs);
    json.Key("videoCount").Int(layout.videoCount);
    json.Key("sound").String(SoundName(layout.sound));
    json.Key("telemetryLines").Int(lines);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

const ToolCommandRegistration registration({
    "probe",
    "probe RECORDING   duration, video tracks, sound and telemetry line count of a recording",
    Run,
});

}  // namespace
