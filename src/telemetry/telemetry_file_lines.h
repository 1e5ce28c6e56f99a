#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "telemetry/telemetry_track_reader.h"

// Every telemetry line of the recording file at `path`, in order, straight from its text track
// (no media graph), handed to `sink` until it returns false. False when the file has no
// telemetry track to read. Safe to call from any thread.
bool ReadTelemetryFileLines(const std::string& path,
                            const std::function<bool(int32_t timeMs, std::string_view line)>& sink);
// The same, telling in *failure where the file system failed a read (then the lines handed
// out, if any, are not all the track holds, and false may mean only that the index could not
// be read).
bool ReadTelemetryFileLinesWithFailure(
    const std::string& path, const std::function<bool(int32_t timeMs, std::string_view line)>& sink,
    CTelemetryTrackReader::ReadFailure* failure);
