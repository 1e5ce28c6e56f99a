/*
 * Pulls lines one by one from a track reader and hands each to the sink until the track ends or
 * the sink returns false.
 */
#include "telemetry/telemetry_file_lines.h"

bool ReadTelemetryFileLines(
    const std::string& path,
    const std::function<bool(int32_t timeMs, std::string_view line)>& sink) {
    CTelemetryTrackReader::ReadFailure failure;
    return ReadTelemetryFileLinesWithFailure(path, sink, &failure);
}

bool ReadTelemetryFileLinesWithFailure(
    const std::string& path, const std::function<bool(int32_t timeMs, std::string_view line)>& sink,
    CTelemetryTrackReader::ReadFailure* failure) {
    CTelemetryTrackReader reader;
    const bool opened = reader.OpenFile(path);
    *failure = reader.ReadFailed();
    if (!opened) {
        return false;
    }
    char buffer[1024];
    for (;;) {
        // Goes in as the buffer's capacity and comes back as the line's length, so each pass sets
        // it anew.
        int size = sizeof buffer;
        int timeMs = 0;
        const int result = reader.ReadLine(buffer, &size, &timeMs);
        *failure = reader.ReadFailed();
        if (result == CTelemetryTrackReader::kSampleWithoutLine) {
            continue;  // the reader goes on with the next sample (it ends by the file's size)
        }
        if (result != CTelemetryTrackReader::kLine) {
            // The track's end and a failed read both come here; *failure tells them apart.
            return true;
        }
        // The view points into `buffer`, which the next read overwrites: a sink that keeps the
        // line must copy it.
        if (!sink(timeMs, std::string_view(buffer, static_cast<size_t>(size)))) {
            return true;
        }
    }
}
