#pragma once

#include <cstdint>
#include <vector>

#include "trips/recording_telemetry.h"
#include "trips/trip_rules.h"

// A trip's figures and its moments, from the telemetry of its recordings. Standard library
// only.

enum class MomentKind { kHarshBraking, kHarshAcceleration, kSharpCornering, kEventRecording };

// "harsh_braking", "harsh_acceleration", "sharp_cornering", "event_recording".
const char* MomentKindName(MomentKind kind);

// In g. The G-sensor's first axis reads forward acceleration (braking below zero), its third
// the sideways one (a right turn above zero).
struct MomentThresholds {
    double brakingG = 0.45;
    double accelerationG = 0.35;
    double corneringG = 0.40;
};

struct TripMoment {
    MomentKind kind = MomentKind::kEventRecording;
    int member = 0;        // which recording of the trip
    int32_t offsetMs = 0;  // in that recording
    int64_t tripOffsetMs = 0;
    double peakG = 0;  // signed, as the sensor read it; 0 for an event recording
};

// The moments of one recording's samples: each stretch in which an axis stays beyond its
// threshold (stretches less than a second apart count as one) gives one moment at its peak.
// A stretch of a single sample is a knock, not a manoeuvre, and gives none. `member` and the
// trip offsets are left for the caller.
std::vector<TripMoment> FindMoments(const std::vector<GSensorSample>& samples,
                                    const MomentThresholds& thresholds);

struct TripStatistics {
    int64_t startMs = 0;
    int64_t endMs = 0;
    int64_t durationMs = 0;
    double distanceM = 0;
    double topSpeedKmh = 0;
    double averageMovingSpeedKmh = 0;  // over the fixes at walking pace or faster
    int eventCount = 0;
    int fixCount = 0;                 // fixes the figures were taken from
    std::vector<TripMoment> moments;  // by trip time
};

// Fixes of overlapping recordings (an event recording copied from the drive) count once;
// a step between fixes more than the trip's gap apart, or faster than any car, adds no
// distance. `telemetry` has one entry per member of `trip` (null: not read).
TripStatistics ComputeTripStatistics(const Trip& trip,
                                     const std::vector<const RecordingTelemetry*>& telemetry,
                                     const MomentThresholds& thresholds, int64_t gapMs);

// A fix of the trip with its instant (the member's start plus the fix's time in it).
struct TripFix {
    int64_t atMs = 0;
    int member = 0;
    CGps fix;
};

// The trip's valid fixes in time order; a fix of an overlapping recording within half a second
// of one already taken counts once.
std::vector<TripFix> TripTrack(const Trip& trip,
                               const std::vector<const RecordingTelemetry*>& telemetry);

// Great-circle distance in metres between two points in decimal degrees.
double DistanceMetres(double lat1, double lon1, double lat2, double lon2);
