/*
 * Checks how raw driving telemetry turns into the figures and moments of a trip. Small builders
 * make G-sensor samples and GPS fixes at known times, so the expected numbers can be worked out by
 * hand. The tests start with FindMoments on the samples of one recording, go on to
 * ComputeTripStatistics for trips that GroupIntoTrips forms from overlapping recordings, and end
 * with ReadRecordingTelemetry, which collects samples and fixes from text lines. Two clocks meet
 * here: samples and fixes count milliseconds from the start of their own recording, a trip's
 * moments from the start of the trip.
 */
#include "trips/trip_statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int64_t kS = 1000;
constexpr int64_t kBase = 1773477000LL * kS;  // 2026-03-14 08:30:00 UTC

// The sensor counts 200 to the g, cut towards zero, so -0.7 g becomes -140. Braking is below zero
// on x and a left turn below zero on z; y stays at 100 because no test here varies it.
GSensorSample Sample(int32_t timeMs, double xG, double zG) {
    GSensorSample s;
    s.x = static_cast<int32_t>(std::trunc(xG * 200));
    s.y = 100;
    s.z = static_cast<int32_t>(std::trunc(zG * 200));
    s.timeMs = timeMs;
    return s;
}

// Samples ten a second, level road, with `events` laid over them: (from ms, to ms, x, z).
struct Stretch {
    // Both ends belong to the stretch: 1000 to 1200 covers three samples, and equal ends cover
    // one.
    int32_t from, to;
    double x, z;
};
// Where stretches overlap, the later one in the list wins, so their order matters: {1000, 1200,
// -0.6} followed by {1100, 1100, -0.7} gives -0.6, -0.7, -0.6, a braking with its peak in the
// middle. The end of the duration is left out: 5000 ms give 50 samples, the last at 4900.
std::vector<GSensorSample> Samples(int32_t durationMs, const std::vector<Stretch>& stretches) {
    std::vector<GSensorSample> samples;
    for (int32_t t = 0; t < durationMs; t += 100) {
        double x = 0.02, z = -0.01;
        for (const Stretch& s : stretches) {
            if (t >= s.from && t <= s.to) {
                x = s.x;
                z = s.z;
            }
        }
        samples.push_back(Sample(t, x, z));
    }
    return samples;
}

TEST(TripStatisticsTest, MomentsFromStretchesBeyondTheThresholds) {
    const MomentThresholds limits;  // braking 0.45, acceleration 0.35, cornering 0.40
    const struct {
        const char* what;
        std::vector<Stretch> stretches;
        // Among equal peaks the first sample gives the time: -0.5 g from 1000 to 1100 is expected
        // at 1000.
        std::vector<std::pair<MomentKind, int32_t>> moments;  // kind and time of the peak
    } cases[] = {
        {"level driving", {}, {}},
        {"a braking of three samples",
         {{1000, 1200, -0.6, 0}, {1100, 1100, -0.7, 0}},
         {{MomentKind::kHarshBraking, 1100}}},
        {"just under the threshold", {{1000, 1500, -0.44, 0}}, {}},
        {"a single sample is a knock", {{1000, 1000, -0.9, 0.9}}, {}},
        {"two stretches half a second apart are one",
         {{1000, 1100, -0.5, 0}, {1600, 1700, -0.6, 0}},
         {{MomentKind::kHarshBraking, 1600}}},
        {"two stretches two seconds apart are two",
         {{1000, 1100, -0.5, 0}, {3100, 3200, -0.5, 0}},
         {{MomentKind::kHarshBraking, 1000}, {MomentKind::kHarshBraking, 3100}}},
        {"pulling away hard", {{500, 900, 0.4, 0}}, {{MomentKind::kHarshAcceleration, 500}}},
        {"a left turn reads below zero",
         {{2000, 2400, 0, -0.5}, {2200, 2200, 0, -0.62}},
         {{MomentKind::kSharpCornering, 2200}}},
        {"braking through a right bend",
         {{1000, 1300, -0.5, 0.45}},
         {{MomentKind::kHarshBraking, 1000}, {MomentKind::kSharpCornering, 1000}}},
    };
    for (const auto& c : cases) {
        const std::vector<TripMoment> found = FindMoments(Samples(5000, c.stretches), limits);
        ASSERT_EQ(found.size(), c.moments.size()) << c.what;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.moments[i].first) << c.what;
            EXPECT_EQ(found[i].offsetMs, c.moments[i].second) << c.what;
        }
    }
    // The table compares kinds and times only. This run looks at the peak itself, which keeps its
    // sign: -0.62 g goes in as -124 counts and comes back as -0.62.
    const std::vector<TripMoment> left =
        FindMoments(Samples(5000, {{2000, 2400, 0, -0.5}, {2200, 2200, 0, -0.62}}), limits);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_DOUBLE_EQ(left[0].peakG, -0.62);

    // A threshold of zero switches its kind off instead of making every sample a moment.
    MomentThresholds off = limits;
    off.brakingG = 0;
    EXPECT_TRUE(FindMoments(Samples(5000, {{1000, 1500, -0.9, 0}}), off).empty());
}

// A fix `metres` north of a point in Seoul.
CGps Fix(int32_t timeMs, double metres, double kmh, int64_t atSeconds) {
    const double lat = 37.5 + metres / 111194.93;
    const double lon = 127.0;
    // Degrees and minutes in one number, as NMEA sentences write them: 37.5 degrees becomes 3730.
    // A float of that size moves in steps of about 0.00024 minutes, nearly half a metre on the
    // ground, so distances made from these fixes need a tolerance.
    auto nmea = [](double degrees) {
        const double whole = std::floor(degrees);
        return static_cast<float>(whole * 100 + (degrees - whole) * 60);
    };
    CGps fix;
    fix.valid = 1;
    fix.latitude = nmea(lat);
    fix.longitude = nmea(lon);
    fix.speedKmh = static_cast<float>(kmh);
    fix.timeMs = timeMs;
    fix.dateTime = atSeconds;
    return fix;
}

TEST(TripStatisticsTest, FiguresCountOverlapsOnceAndSkipImpossibleFixes) {
    // Two ten-second recordings of one drive and an event recording copied from 12 to 16 s.
    // The car runs north at 72 km/h (20 m/s) and stands from 14 s on; at 17 s the receiver
    // puts it 5 km away for one fix.
    std::vector<TripRecordingInput> inputs(3);
    const int64_t starts[] = {0, 10, 12};
    const int64_t durations[] = {10, 10, 4};
    for (int i = 0; i < 3; ++i) {
        inputs[static_cast<size_t>(i)].kind = i == 2 ? kTripEvent : kTripNormal;
        inputs[static_cast<size_t>(i)].gpsStartMs = kBase + starts[i] * kS;
        inputs[static_cast<size_t>(i)].durationMs = durations[i] * kS;
    }
    const std::vector<Trip> trips = GroupIntoTrips(inputs, TripRules{});
    ASSERT_EQ(trips.size(), 1u);
    const Trip& trip = trips[0];
    ASSERT_EQ(trip.members.size(), 3u);

    std::vector<RecordingTelemetry> telemetry(3);
    for (int m = 0; m < 3; ++m) {
        // One fix a second. Trip seconds 12 to 15 get one from the second recording and an equal
        // one from the event copy: 24 fixes for 20 distinct seconds.
        for (int t = 0; t < durations[m]; ++t) {
            const int T = static_cast<int>(starts[m]) + t;  // trip second
            double metres = 20.0 * std::min(T, 14);
            double kmh = T < 14 ? 72 : 0;
            if (T == 17) {
                metres = 5000;
                kmh = 500;
            }
            telemetry[static_cast<size_t>(m)].fixes.push_back(
                Fix(t * 1000, metres, kmh, kBase / kS + T));
        }
    }
    // A braking in the first recording; a left turn in the second, copied into the event.
    telemetry[0].samples = Samples(10000, {{5000, 5200, -0.6, 0}, {5100, 5100, -0.7, 0}});
    telemetry[1].samples = Samples(10000, {{3000, 3200, 0, -0.5}});
    telemetry[2].samples = Samples(4000, {{1000, 1200, 0, -0.5}});

    const TripStatistics stats = ComputeTripStatistics(
        trip, {&telemetry[0], &telemetry[1], &telemetry[2]}, MomentThresholds{}, 10000);
    EXPECT_EQ(stats.startMs, kBase);
    EXPECT_EQ(stats.durationMs, 20 * kS);
    EXPECT_EQ(stats.eventCount, 1);
    // The stray fix at second 17 is still counted here, but it adds nothing to the distance (14 s
    // at 20 m/s are 280 m) or to the top speed. The average covers moving time alone; over all 20
    // s it would be about 50 km/h.
    EXPECT_EQ(stats.fixCount, 20);
    EXPECT_NEAR(stats.distanceM, 280.0, 3.0);
    EXPECT_NEAR(stats.topSpeedKmh, 72.0, 0.01);
    EXPECT_NEAR(stats.averageMovingSpeedKmh, 72.0, 0.01);

    ASSERT_EQ(stats.moments.size(), 3u);
    EXPECT_EQ(stats.moments[0].kind, MomentKind::kHarshBraking);
    EXPECT_EQ(stats.moments[0].member, 0);
    EXPECT_EQ(stats.moments[0].tripOffsetMs, 5100);
    EXPECT_DOUBLE_EQ(stats.moments[0].peakG, -0.7);
    EXPECT_EQ(stats.moments[1].kind, MomentKind::kEventRecording);
    EXPECT_EQ(stats.moments[1].member, 2);
    EXPECT_EQ(stats.moments[1].tripOffsetMs, 12000);
    EXPECT_EQ(stats.moments[2].kind, MomentKind::kSharpCornering);
    // The turn is at 10000 + 3000 in the second recording and at 12000 + 1000 in the event copy,
    // the same trip time, so one moment is expected.
    EXPECT_EQ(stats.moments[2].tripOffsetMs, 13000);

    // Without telemetry only the event recording is a moment, and there are no figures.
    const TripStatistics bare =
        ComputeTripStatistics(trip, {nullptr, nullptr, nullptr}, MomentThresholds{}, 10000);
    EXPECT_EQ(bare.fixCount, 0);
    EXPECT_EQ(bare.distanceM, 0);
    ASSERT_EQ(bare.moments.size(), 1u);
    EXPECT_EQ(bare.moments[0].kind, MomentKind::kEventRecording);
}

// A moment seen by two overlapping recordings counts once at its stronger peak, and a
// manoeuvre within a second of the one kept counts with it, whatever other kinds fall between.
TEST(TripStatisticsTest, OverlappingMomentsMergeByKind) {
    std::vector<TripRecordingInput> inputs(2);
    inputs[0].gpsStartMs = kBase;
    inputs[0].durationMs = 10 * kS;
    inputs[1].kind = kTripEvent;
    inputs[1].gpsStartMs = kBase + 500;
    inputs[1].durationMs = 4 * kS;
    const std::vector<Trip> trips = GroupIntoTrips(inputs, TripRules{});
    ASSERT_EQ(trips.size(), 1u);
    std::vector<RecordingTelemetry> telemetry(2);
    // This recording starts the trip, so its times are trip times. Its braking at 1000 gives way
    // to the event's stronger one at 1300. The braking at 2200 is 900 ms from that kept peak and
    // counts with it, although it is 1200 ms from the first; the one at 4000 is 2700 ms away and
    // stands alone.
    telemetry[0].samples = Samples(10000, {{1000, 1100, -0.6, 0},
                                           {1500, 1600, 0.5, 0},
                                           {2200, 2300, -0.55, 0},
                                           {4000, 4100, -0.5, 0}});
    telemetry[1].samples = Samples(4000, {{800, 900, -0.8, 0}});  // trip time 1300
    const TripStatistics stats =
        ComputeTripStatistics(trips[0], {&telemetry[0], &telemetry[1]}, MomentThresholds{}, 10000);
    // In order of trip time. The event recording is a moment of its own at its start, with a peak
    // of 0.
    const struct {
        MomentKind kind;
        int member;
        int64_t tripOffsetMs;
        double peakG;
    } expected[] = {
        {MomentKind::kEventRecording, 1, 500, 0},
        {MomentKind::kHarshBraking, 1, 1300, -0.8},
        {MomentKind::kHarshAcceleration, 0, 1500, 0.5},
        {MomentKind::kHarshBraking, 0, 4000, -0.5},
    };
    ASSERT_EQ(stats.moments.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stats.moments[i].kind, expected[i].kind);
        EXPECT_EQ(stats.moments[i].member, expected[i].member);
        EXPECT_EQ(stats.moments[i].tripOffsetMs, expected[i].tripOffsetMs);
        EXPECT_DOUBLE_EQ(stats.moments[i].peakG, expected[i].peakG);
    }
}

TEST(RecordingTelemetryTest, ReadsSamplesAndValidFixesAndStopsWhenCancelled) {
    // Status A marks a valid position and V none, so the two GPRMC sentences give one fix. The P$
    // line and the plain text give neither a sample nor a fix.
    const std::vector<std::pair<int32_t, std::string>> lines = {
        {0, "[X:-0.52 Y:-0.50 Z:+0.10]"},
        {1, "G$GPRMC,083000.00,V,,,,,0.00,0.00,140326,,,N*74"},  // no fix yet
        {2, "P$140326,173000,000.00"},
        {1001, "G$GPRMC,083001.00,A,3729.8954,N,12701.7155,E,28.86,69.38,140326,,,A*5B"},
        {1500, "something else"},
        {5902, "[X:+0.01 Y:-0.50 Z:+0.00]"},
    };
    const TelemetryLineSource source = [&](const std::string& path, const TelemetryLineSink& sink) {
        if (path != "card.mp4") {
            return false;
        }
        for (const auto& [time, text] : lines) {
            // A false from the sink only ends the feeding. The source still returns true then,
            // since its own false means that it does not know the path.
            if (!sink(time, text)) {
                break;
            }
        }
        return true;
    };
    const RecordingTelemetry t = ReadRecordingTelemetry(source, "card.mp4");
    EXPECT_TRUE(t.read);
    ASSERT_EQ(t.samples.size(), 2u);
    // -0.52 g at 200 counts to the g.
    EXPECT_EQ(t.samples[0].x, -104);
    EXPECT_EQ(t.samples[1].timeMs, 5902);
    ASSERT_EQ(t.fixes.size(), 1u);
    // 08:30:01 UTC on 14 March 2026, a second into the recording: it began at 08:30:00.
    EXPECT_EQ(GpsStartMs(t), kBase);
    // Both results are whole seconds: the last sample at 5902 gives a span of 6000, and the start
    // above is exactly kBase although 08:30:01.000 less 1001 ms lies 1 ms before it.
    EXPECT_EQ(TelemetrySpanMs(t), 6000);

    EXPECT_FALSE(ReadRecordingTelemetry(source, "other.mp4").read);
    std::atomic<bool> cancel{true};
    // The flag is set before the reading begins, so no sample is kept and the span is 0.
    const RecordingTelemetry cancelled = ReadRecordingTelemetry(source, "card.mp4", &cancel);
    EXPECT_TRUE(cancelled.samples.empty());
    EXPECT_EQ(TelemetrySpanMs(cancelled), 0);
}

}  // namespace
