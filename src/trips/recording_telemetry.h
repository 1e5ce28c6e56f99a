#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/gps.h"
#include "telemetry/gsensor_sample.h"

// What a trip needs of one recording's telemetry: its G-sensor samples, its valid GPS fixes
// and how far its lines reach. Standard library only; the lines come from whoever can read
// the file (the tool and the viewer hand in the telemetry track reader).
struct RecordingTelemetry {
    bool read = false;  // the recording had telemetry lines
    std::vector<GSensorSample> samples;
    std::vector<CGps> fixes;  // valid fixes, in line order
    int32_t lastLineMs = -1;  // time of the last line; -1 without lines
    bool cut = false;         // the line limit ended the read early
};

// Receives one line; returns false to stop the read.
using TelemetryLineSink = std::function<bool(int32_t timeMs, std::string_view line)>;
// Reads every telemetry line of the recording at `path` into the sink, in order; false when
// the file has no telemetry to read.
using TelemetryLineSource =
    std::function<bool(const std::string& path, const TelemetryLineSink& sink)>;

// A day of samples ten times a second; a file claiming more is not read further.
constexpr int kMaxTripTelemetryLines = 1000000;

// Parses the recording's lines with the camera's parser. `cancel` (may be null) is looked at
// between lines: once it is set the read ends with what it has.
RecordingTelemetry ReadRecordingTelemetry(const TelemetryLineSource& source,
                                          const std::string& path,
                                          const std::atomic<bool>* cancel = nullptr);

// The recording's start by its first valid fix that carries a date: the fix's instant less
// its time in the recording, in ms since 1970 UTC.
std::optional<int64_t> GpsStartMs(const RecordingTelemetry& telemetry);

// How long the recording lasts as its telemetry shows it: the last line's second, rounded up
// to the whole second the camera writes its lines in; 0 without lines.
int64_t TelemetrySpanMs(const RecordingTelemetry& telemetry);
