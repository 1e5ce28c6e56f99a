#include "export/clip_telemetry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "telemetry/gps.h"
#include "telemetry/t810_parser.h"
#include "telemetry/telemetry_file_lines.h"

namespace {

constexpr float kCountsPerG = 200.0f;
constexpr float kMphFactor = 0.621f;  // as the viewer's speed gauge converts
constexpr double kHighestShownSpeed = 999;

// The whole seconds since the start of the recording; lines come at fixed offsets after each
// whole second (the G-sensor at +0, the fix at +1, the clock at +2 ms), so a record labels the
// second it falls in.
int64_t SecondOf(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// The record in force at `ms`: the last one at or before it, or the first one when it still
// falls in the same second; null when there is none or it is older than `staleMs`.
template <typename Record>
const Record* InForce(const std::vector<Record>& records, int64_t ms, int64_t staleMs) {
    auto after = std::upper_bound(records.begin(), records.end(), ms,
                                  [](int64_t t, const Record& r) { return t < r.timeMs; });
    if (after == records.begin()) {
        if (after != records.end() && SecondOf(after->timeMs) == SecondOf(ms)) {
            return &*after;
        }
        return nullptr;
    }
    const Record& record = *(after - 1);
    if (staleMs > 0 && ms - record.timeMs > staleMs) {
        return nullptr;
    }
    return &record;
}

std::string TimeText(int64_t seconds, bool utc, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) {
        return {};
    }
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

std::string Degrees(double value, char positive, char negative) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f\u00B0 %c", std::fabs(value),
                  value < 0 ? negative : positive);
    return text;
}

}  // namespace

bool ClipTelemetry::Load(const std::string& path) {
    lines_.clear();
    const bool opened = ReadTelemetryFileLines(path, [this](int32_t timeMs, std::string_view line) {
        lines_.push_back({timeMs, std::string(line)});
        return true;
    });
    Index();
    return opened;
}

void ClipTelemetry::SetLines(std::vector<TelemetryLine> lines) {
    lines_ = std::move(lines);
    Index();
}

void ClipTelemetry::Index() {
    // Kept in time order whatever the file holds, so every look-up can search.
    std::stable_sort(
        lines_.begin(), lines_.end(),
        [](const TelemetryLine& a, const TelemetryLine& b) { return a.timeMs < b.timeMs; });
    samples_.clear();
    fixes_.clear();
    clocks_.clear();
    CT810Parser parser;
    for (const TelemetryLine& line : lines_) {
        const int32_t timeMs =
            static_cast<int32_t>(std::clamp<int64_t>(line.timeMs, INT32_MIN, INT32_MAX));
        if (!parser.ParseLine(timeMs, line.text)) {
            continue;
        }
        if (parser.isSample) {
            samples_.push_back(
                {line.timeMs, parser.sample.x / kCountsPerG, parser.sample.z / kCountsPerG});
        } else if (parser.isDateTime) {
            clocks_.push_back(
                {line.timeMs, parser.dateTimeRecord.dateTime, parser.dateTimeRecord.speed});
        } else {
            const CGps& fix = parser.fix;
            fixes_.push_back({line.timeMs, fix.valid != 0, NmeaToDegrees(fix.latitude / 100.0),
                              NmeaToDegrees(fix.longitude / 100.0), fix.speedKmh, fix.dateTime});
        }
    }
}

void ClipTelemetry::AppendRebased(int64_t inMs, int64_t outMs, int64_t baseMs,
                                  std::vector<TelemetryLine>* out) const {
    auto first =
        std::lower_bound(lines_.begin(), lines_.end(), inMs,
                         [](const TelemetryLine& line, int64_t t) { return line.timeMs < t; });
    for (auto it = first; it != lines_.end() && it->timeMs < outMs; ++it) {
        out->push_back({it->timeMs - inMs + baseMs, it->text});
    }
}

OverlayReadout ClipTelemetry::ReadoutAt(int64_t ms, int speedUnit) const {
    OverlayReadout readout;
    readout.unit = speedUnit == kMph ? "mph" : "km/h";

    // The recording's clock keeps running between its records (and across a gap in them).
    if (const ClockRecord* clock = InForce(clocks_, ms, 0)) {
        readout.clock = TimeText(clock->dateTime + SecondOf(ms) - SecondOf(clock->timeMs), false,
                                 "%Y-%m-%d %H:%M:%S");
    }
    // Any fix, valid or not: a fix without position ends what an older valid one said.
    const Fix* fix = InForce(fixes_, ms, kStaleMs);
    if (fix != nullptr && fix->valid) {
        readout.gpsTime = "GPS " +
                          TimeText(fix->dateTime + SecondOf(ms) - SecondOf(fix->timeMs), true,
                                   "%Y-%m-%d %H:%M:%S") +
                          " UTC";
        readout.position =
            Degrees(fix->latitude, 'N', 'S') + "  " + Degrees(fix->longitude, 'E', 'W');
    }

    // The speed as the gauge shows it: the newer of the valid fix and the clock record.
    const Fix* validFix = fix != nullptr && fix->valid ? fix : nullptr;
    const ClockRecord* clock = InForce(clocks_, ms, kStaleMs);
    float speedKmh = -1;
    if (validFix != nullptr && (clock == nullptr || validFix->timeMs > clock->timeMs)) {
        speedKmh = validFix->speedKmh;
    } else if (clock != nullptr) {
        speedKmh = clock->speedKmh;
    }
    // Rounded as the gauge rounds. A receiver's nonsense (infinity, not a number, more than the
    // three digits the box holds) shows as no speed rather than a number cut off at its edge.
    const float factor = speedUnit == kMph ? kMphFactor : 1.0f;
    const double shown = std::trunc(static_cast<double>(factor * speedKmh) + 0.5);
    if (speedKmh >= 0 && shown <= kHighestShownSpeed) {
        readout.speed = std::to_string(static_cast<int>(shown));
    }

    auto last = std::upper_bound(samples_.begin(), samples_.end(), ms,
                                 [](int64_t t, const Sample& s) { return t < s.timeMs; });
    auto first = std::lower_bound(samples_.begin(), last, ms - kTraceSpanMs,
                                  [](const Sample& s, int64_t t) { return s.timeMs <= t; });
    for (auto it = first; it != last; ++it) {
        readout.trace.push_back({ms - it->timeMs, it->longitudinal, it->lateral});
    }
    readout.traceKey = last - samples_.begin();
    return readout;
}
