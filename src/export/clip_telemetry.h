#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One telemetry line of a recording with its time in ms from the recording's start.
struct TelemetryLine {
    int64_t timeMs = 0;
    std::string text;
};

// One G-sensor sample of the trace the overlay draws.
struct GTracePoint {
    int64_t ageMs = 0;       // how long before the frame it was taken
    float longitudinal = 0;  // g, positive forward (braking is negative)
    float lateral = 0;       // g, positive toward the right
};

// What the picture overlay shows at one moment of a recording; empty texts are not known then.
struct OverlayReadout {
    std::string clock;               // the recording's own clock, "2026-03-14 08:30:05"
    std::string gpsTime;             // "GPS 2026-03-13 23:30:05 UTC", while a valid fix is in force
    std::string speed;               // "53", in the chosen unit
    std::string unit;                // "km/h" or "mph"
    std::string position;            // "37.49824° N  127.02859° E", while a valid fix is in force
    std::vector<GTracePoint> trace;  // the last kTraceSpanMs, oldest first
    // Differs whenever the trace does, so a drawn trace can be kept until then.
    int64_t traceKey = 0;
};

// The telemetry of one recording, read once: its lines for the exported track and, for every
// frame, the readout of the overlay.
class ClipTelemetry {
public:
    // The trace spans this much time up to the frame.
    static constexpr int64_t kTraceSpanMs = 5000;
    // A speed or fix older than this is no longer shown, as the viewer's gauge blanks.
    static constexpr int64_t kStaleMs = 2000;
    // 0 km/h, 1 mph (the viewer's speed unit setting).
    static constexpr int kKmh = 0;
    static constexpr int kMph = 1;

    // Reads the recording's telemetry track; false when it has none (the telemetry is then
    // empty, and the clip gets none).
    bool Load(const std::string& path);
    void SetLines(std::vector<TelemetryLine> lines);
    const std::vector<TelemetryLine>& Lines() const { return lines_; }

    // Appends the lines of [inMs, outMs), moved so that inMs lands on baseMs.
    void AppendRebased(int64_t inMs, int64_t outMs, int64_t baseMs,
                       std::vector<TelemetryLine>* out) const;

    OverlayReadout ReadoutAt(int64_t ms, int speedUnit) const;

private:
    struct Sample {
        int64_t timeMs;
        float longitudinal;
        float lateral;
    };
    struct Fix {
        int64_t timeMs;
        bool valid;
        double latitude;   // decimal degrees
        double longitude;  // decimal degrees
        float speedKmh;
        int64_t dateTime;  // UTC seconds
    };
    struct ClockRecord {
        int64_t timeMs;
        int64_t dateTime;  // the camera's local time, as seconds since 1970
        float speedKmh;
    };

    void Index();

    std::vector<TelemetryLine> lines_;
    std::vector<Sample> samples_;
    std::vector<Fix> fixes_;
    std::vector<ClockRecord> clocks_;
};
