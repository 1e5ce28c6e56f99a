#include "trips/recording_telemetry.h"

#include <algorithm>

#include "telemetry/t810_parser.h"

namespace {

// Fixes before this instant (2000-01-01) carry a receiver's empty date, not a time.
constexpr int64_t kEarliestFixSeconds = 946684800;

}  // namespace

RecordingTelemetry ReadRecordingTelemetry(const TelemetryLineSource& source,
                                          const std::string& path,
                                          const std::atomic<bool>* cancel) {
    RecordingTelemetry telemetry;
    if (!source) {
        return telemetry;
    }
    CT810Parser parser;
    int lines = 0;
    const bool opened = source(path, [&](int32_t timeMs, std::string_view line) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        if (++lines > kMaxTripTelemetryLines) {
            telemetry.cut = true;
            return false;
        }
        telemetry.lastLineMs = std::max(telemetry.lastLineMs, timeMs);
        if (parser.ParseLine(timeMs, line) == 0) {
            return true;
        }
        if (parser.isSample) {
            GSensorSample sample = parser.sample;
            sample.timeMs = timeMs;
            telemetry.samples.push_back(sample);
        } else if (!parser.isDateTime && parser.fix.valid) {
            telemetry.fixes.push_back(parser.fix);
        }
        return true;
    });
    telemetry.read = opened && lines > 0;
    return telemetry;
}

std::optional<int64_t> GpsStartMs(const RecordingTelemetry& telemetry) {
    for (const CGps& fix : telemetry.fixes) {
        if (fix.dateTime >= kEarliestFixSeconds) {
            // The sentence names a whole second and reaches the recording a little after it;
            // the start is kept to the whole second, as the camera names its recordings.
            const int64_t startMs = fix.dateTime * 1000 - fix.timeMs;
            return (startMs + 500) / 1000 * 1000;
        }
    }
    return std::nullopt;
}

int64_t TelemetrySpanMs(const RecordingTelemetry& telemetry) {
    if (telemetry.lastLineMs < 0) {
        return 0;
    }
    return (static_cast<int64_t>(telemetry.lastLineMs) / 1000 + 1) * 1000;
}
