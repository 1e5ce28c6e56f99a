#include "export/clip_telemetry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "common/scoped_time_zone.h"

namespace {

// Two seconds of a camera's telemetry the way it staggers its lines: G-sensor samples ten times
// a second, the fix at +1 ms and the clock record at +2 ms of each second; then a second
// without a fix (status V, speed from the clock record only) and then nothing. Positions are
// kept as the parser keeps them, in single precision, hence 127.02860 for 12701.7155.
std::vector<TelemetryLine> Lines() {
    std::vector<TelemetryLine> lines;
    for (int k = 0; k < 30; ++k) {
        char sample[32];
        std::snprintf(sample, sizeof sample, "[X:%+.2f Y:-0.50 Z:+0.10]", k < 15 ? 0.05 : -0.80);
        lines.push_back({k * 100, sample});
        if (k == 0) {
            lines.push_back(
                {1, "G$GPRMC,233000.00,A,3729.8954,N,12701.7155,E,30.45,69.38,130326,,,A*5B"});
            lines.push_back({2, "P$140326,083000,056.40"});
        } else if (k == 10) {
            lines.push_back(
                {1001, "G$GPRMC,233001.00,A,3729.9000,S,12701.8000,W,31.00,69.38,130326,,,A*5B"});
            lines.push_back({1002, "P$140326,083001,057.41"});
        } else if (k == 20) {
            // A receiver without a fix that still fills every field.
            lines.push_back(
                {2001, "G$GPRMC,233002.00,V,0000.0000,N,00000.0000,E,0.00,0.00,130326,,,N*74"});
            lines.push_back({2002, "P$140326,083002,012.00"});
        }
    }
    return lines;
}

class ClipTelemetryTest : public ::testing::Test {
protected:
    void SetUp() override { telemetry.SetLines(Lines()); }
    // The clock record is local time; a fixed zone makes the texts known.
    const ScopedTimeZone zone{"Asia/Seoul"};
    ClipTelemetry telemetry;
};

TEST_F(ClipTelemetryTest, ReadsWhatTheOverlayShowsAtAFrame) {
    struct Case {
        int64_t ms;
        int unit;
        const char* clock;
        const char* gps;
        const char* speed;
        const char* position;
    };
    const Case cases[] = {
        // Before the first records, but in their second: they already count.
        {0, ClipTelemetry::kKmh, "2026-03-14 08:30:00", "GPS 2026-03-13 23:30:00 UTC", "56",
         "37.49826\u00B0 N  127.02860\u00B0 E"},
        // The clock record came after the fix, so its speed is the one shown, as the gauge does.
        {500, ClipTelemetry::kKmh, "2026-03-14 08:30:00", "GPS 2026-03-13 23:30:00 UTC", "56",
         "37.49826\u00B0 N  127.02860\u00B0 E"},
        {1500, ClipTelemetry::kMph, "2026-03-14 08:30:01", "GPS 2026-03-13 23:30:01 UTC", "36",
         "37.49833\u00B0 S  127.03000\u00B0 W"},
        // A fix without position ends what the valid one said; the clock record still has speed.
        {2500, ClipTelemetry::kKmh, "2026-03-14 08:30:02", "", "12", ""},
        // Two seconds after the last records the speed is stale; the clock keeps running.
        {4100, ClipTelemetry::kKmh, "2026-03-14 08:30:04", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const OverlayReadout readout = telemetry.ReadoutAt(c.ms, c.unit);
        EXPECT_EQ(readout.clock, c.clock);
        EXPECT_EQ(readout.gpsTime, c.gps);
        EXPECT_EQ(readout.speed, c.speed);
        EXPECT_EQ(readout.position, c.position);
        EXPECT_EQ(readout.unit, c.unit == ClipTelemetry::kMph ? "mph" : "km/h");
    }
}

TEST_F(ClipTelemetryTest, TraceHoldsTheLastSecondsOldestFirst) {
    const OverlayReadout early = telemetry.ReadoutAt(250, ClipTelemetry::kKmh);
    ASSERT_EQ(early.trace.size(), 3u);  // 0, 100, 200
    EXPECT_EQ(early.trace.front().ageMs, 250);
    EXPECT_EQ(early.trace.back().ageMs, 50);
    EXPECT_FLOAT_EQ(early.trace.back().longitudinal, 0.05f);
    EXPECT_FLOAT_EQ(early.trace.back().lateral, 0.10f);

    const OverlayReadout late = telemetry.ReadoutAt(6000, ClipTelemetry::kKmh);
    ASSERT_FALSE(late.trace.empty());
    EXPECT_GT(late.trace.front().ageMs - late.trace.back().ageMs, 0);
    EXPECT_LT(late.trace.front().ageMs, ClipTelemetry::kTraceSpanMs);
    EXPECT_FLOAT_EQ(late.trace.back().longitudinal, -0.80f);
    // The key changes with the newest sample only, so a drawn trace is kept between samples.
    EXPECT_EQ(telemetry.ReadoutAt(210, 0).traceKey, early.traceKey);
    EXPECT_NE(telemetry.ReadoutAt(310, 0).traceKey, early.traceKey);
}

TEST_F(ClipTelemetryTest, RebasesTheLinesOfARange) {
    std::vector<TelemetryLine> out;
    telemetry.AppendRebased(1000, 2000, 5000, &out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().timeMs, 5000);  // the sample at 1000
    EXPECT_EQ(out.front().text.substr(0, 3), "[X:");
    EXPECT_EQ(out.back().timeMs, 5900);  // the sample at 1900; the one at 2000 is outside
    for (const TelemetryLine& line : out) {
        EXPECT_GE(line.timeMs, 5000);
        EXPECT_LT(line.timeMs, 6000);
    }
    EXPECT_EQ(out.size(), 12u);  // ten samples, one fix, one clock record
}

// A damaged recording's speeds: the overlay shows what the box can hold, and no speed for the
// rest, in either unit.
TEST_F(ClipTelemetryTest, AbsurdSpeedsShowNoNumber) {
    struct Case {
        const char* line;
        const char* kmh;
        const char* mph;
    };
    const Case cases[] = {
        {"P$140326,083000,999.40", "999", "621"},
        {"P$140326,083000,1000.0", "", "621"},
        {"P$140326,083000,1e30", "", ""},
        {"P$140326,083000,inf", "", ""},
        {"P$140326,083000,nan", "", ""},
        {"P$140326,083000,-5", "", ""},
        // Knots beyond the float range read as infinity.
        {"G$GPRMC,233000.00,A,3729.8954,N,12701.7155,E,1e300,69.38,130326,,,A*5B", "", ""},
        {"G$GPRMC,233000.00,A,3729.8954,N,12701.7155,E,3e9,69.38,130326,,,A*5B", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClipTelemetry damaged;
        damaged.SetLines({{2, c.line}});
        EXPECT_EQ(damaged.ReadoutAt(500, ClipTelemetry::kKmh).speed, c.kmh);
        EXPECT_EQ(damaged.ReadoutAt(500, ClipTelemetry::kMph).speed, c.mph);
    }
}

}  // namespace
