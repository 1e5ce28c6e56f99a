/*
 * Computes one trip's figures from its recordings' telemetry: distance, speeds and a list of
 * moments in time order. ComputeTripStatistics runs FindMoments on each recording's samples and
 * merges the results across the trip, while speeds and distance come from the single track that
 * TripTrack builds. The telemetry vector runs parallel to the trip's members; a null or absent
 * entry leaves that recording out of the sensor and GPS figures. The trip must have its member
 * starts and offsets set beforehand, as they are used as they stand.
 */
#include "trips/trip_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Raw sample counts are divided by this, so 90 counts are 0.45 g.
constexpr double kCountsPerG = 200.0;
// Stretches beyond a threshold closer than this are one manoeuvre.
constexpr int32_t kMergeMs = 1000;
// Two moments of one kind this close in trip time come from overlapping recordings.
constexpr int64_t kSameMomentMs = 1000;
// Fixes of overlapping recordings closer than this are one fix.
constexpr int64_t kSameFixMs = 500;
// Faster than this is a receiver's mistake, not a car.
constexpr double kFastestKmh = 300.0;
// Slower fixes stay out of the average, so that waiting at a light does not pull it down.
constexpr double kMovingKmh = 5.0;
constexpr double kEarthRadiusM = 6371008.8;
constexpr double kPi = 3.14159265358979323846;
// Sizes a table indexed by kind, which relies on the event recording having the highest value of
// the enum.
constexpr size_t kMomentKinds = static_cast<size_t>(MomentKind::kEventRecording) + 1;
// Marks a kind of which no moment has been kept yet; 0 would be a valid index.
constexpr size_t kNone = static_cast<size_t>(-1);

// Lets one scan serve all the sensed kinds. The members are plain function pointers, so a lambda
// given here cannot capture anything.
struct Axis {
    MomentKind kind;
    double thresholdG;
    // The signed value this kind looks at and whether it is beyond the threshold.
    double (*value)(const GSensorSample&);
    bool (*beyond)(double g, double threshold);
    // Whether `a` is further out than `b`.
    bool (*further)(double a, double b);
};

// The sign matters: FindMoments takes negative values as braking and positive ones as
// acceleration.
double Forward(const GSensorSample& s) {
    return s.x / kCountsPerG;
}
double Sideways(const GSensorSample& s) {
    return s.z / kCountsPerG;
}

}  // namespace

// The return after the switch serves event recordings and also a value outside the enum, so the
// result is never null.
const char* MomentKindName(MomentKind kind) {
    switch (kind) {
        case MomentKind::kHarshBraking:
            return "harsh_braking";
        case MomentKind::kHarshAcceleration:
            return "harsh_acceleration";
        case MomentKind::kSharpCornering:
            return "sharp_cornering";
        case MomentKind::kEventRecording:
            break;
    }
    return "event_recording";
}

// Haversine great-circle distance on a sphere, with all arguments in degrees. It stays accurate
// for the few metres between neighbouring fixes.
double DistanceMetres(double lat1, double lon1, double lat2, double lon2) {
    const double toRad = kPi / 180.0;
    const double dLat = (lat2 - lat1) * toRad;
    const double dLon = (lon2 - lon1) * toRad;
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * toRad) * std::cos(lat2 * toRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root slightly above 1 for points on opposite sides of the globe, and
    // asin would then give NaN.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

// Expects samples in time order and fills in kind, time in the recording and peak; member and trip
// offset are the caller's to set. At a braking threshold of 0.45, samples of -0.5, -0.6, -0.2 and
// -0.5 g taken 100 ms apart give one moment, at the second sample with -0.6: the dip is too short
// to end the stretch.
std::vector<TripMoment> FindMoments(const std::vector<GSensorSample>& samples,
                                    const MomentThresholds& thresholds) {
    // Cornering compares magnitudes so that left and right both count, yet the reported peak keeps
    // its sign.
    const Axis axes[] = {
        {MomentKind::kHarshBraking, thresholds.brakingG, Forward,
         [](double g, double t) { return g <= -t; }, [](double a, double b) { return a < b; }},
        {MomentKind::kHarshAcceleration, thresholds.accelerationG, Forward,
         [](double g, double t) { return g >= t; }, [](double a, double b) { return a > b; }},
        {MomentKind::kSharpCornering, thresholds.corneringG, Sideways,
         [](double g, double t) { return std::fabs(g) >= t; },
         [](double a, double b) { return std::fabs(a) > std::fabs(b); }},
    };
    std::vector<TripMoment> moments;
    for (const Axis& axis : axes) {
        // A threshold of zero or less would make every sample a moment: the kind is off.
        if (!(axis.thresholdG > 0)) {
            continue;
        }
        bool open = false;
        int32_t lastBeyondMs = 0;
        int run = 0;         // consecutive samples beyond, ending at the last one
        int longestRun = 0;  // in the open stretch
        size_t peak = 0;
        // A stretch without two consecutive samples beyond the threshold is dropped as a lone
        // spike. The stretch ends either way.
        auto close = [&] {
            if (open && longestRun >= 2) {
                TripMoment m;
                m.kind = axis.kind;
                m.offsetMs = samples[peak].timeMs;
                m.peakG = axis.value(samples[peak]);
                moments.push_back(m);
            }
            open = false;
        };
        for (size_t i = 0; i < samples.size(); ++i) {
            const double g = axis.value(samples[i]);
            if (!axis.beyond(g, axis.thresholdG)) {
                // Ends the run but not the stretch, which stays open until the time since the last
                // sample beyond is known.
                run = 0;
                continue;
            }
            // Measured from the last sample beyond, not from the stretch's beginning, so a long
            // manoeuvre is not split by its length.
            if (open && samples[i].timeMs - lastBeyondMs >= kMergeMs) {
                close();
            }
            if (!open) {
                open = true;
                longestRun = 0;
                peak = i;
            }
            ++run;
            longestRun = std::max(longestRun, run);
            lastBeyondMs = samples[i].timeMs;
            // Equal values do not replace the peak, so the earliest of them gives the moment its
            // time.
            if (axis.further(g, axis.value(samples[peak]))) {
                peak = i;
            }
        }
        // A stretch still open at the last sample has nothing after it to close it and would be
        // lost.
        close();
    }
    // The kinds were scanned one after another, so up to here the moments are grouped by kind.
    std::stable_sort(moments.begin(), moments.end(), [](const TripMoment& a, const TripMoment& b) {
        return a.offsetMs < b.offsetMs;
    });
    return moments;
}

std::vector<TripFix> TripTrack(const Trip& trip,
                               const std::vector<const RecordingTelemetry*>& telemetry) {
    std::vector<TripFix> all;
    for (size_t m = 0; m < trip.members.size() && m < telemetry.size(); ++m) {
        if (telemetry[m] == nullptr) {
            continue;
        }
        for (const CGps& fix : telemetry[m]->fixes) {
            // Absolute time puts fixes of overlapping recordings on one scale, which times within
            // each recording would not.
            all.push_back({trip.members[m].startMs + fix.timeMs, static_cast<int>(m), fix});
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const TripFix& a, const TripFix& b) { return a.atMs < b.atMs; });
    std::vector<TripFix> kept;
    for (const TripFix& fix : all) {
        // Compared with the last fix kept, not the last one seen: of fixes at 0, 300 and 600 ms,
        // the first and third stay. Comparing neighbours would drop the third as well.
        if (kept.empty() || fix.atMs - kept.back().atMs >= kSameFixMs) {
            kept.push_back(fix);
        }
    }
    return kept;
}

TripStatistics ComputeTripStatistics(const Trip& trip,
                                     const std::vector<const RecordingTelemetry*>& telemetry,
                                     const MomentThresholds& thresholds, int64_t gapMs) {
    TripStatistics stats;
    stats.startMs = trip.startMs;
    stats.endMs = trip.endMs;
    stats.durationMs = trip.DurationMs();
    stats.eventCount = trip.EventCount();

    // Held apart from the event recordings, which are not merged with one another.
    std::vector<TripMoment> sensed;
    for (size_t m = 0; m < trip.members.size(); ++m) {
        const TripMember& member = trip.members[m];
        // Needs no telemetry, so an event recording is listed even when its lines were not read.
        if (member.kind == kTripEvent) {
            TripMoment event;
            event.kind = MomentKind::kEventRecording;
            event.member = static_cast<int>(m);
            event.tripOffsetMs = member.offsetMs;
            stats.moments.push_back(event);
        }
        const RecordingTelemetry* t = m < telemetry.size() ? telemetry[m] : nullptr;
        if (t == nullptr) {
            continue;
        }
        for (TripMoment moment : FindMoments(t->samples, thresholds)) {
            moment.member = static_cast<int>(m);
            // A moment 2500 ms into a recording that begins at 60000 in the trip lies at 62500.
            moment.tripOffsetMs = member.offsetMs + moment.offsetMs;
            sensed.push_back(moment);
        }
    }

    const std::vector<TripFix> kept = TripTrack(trip, telemetry);
    double movingSum = 0;
    int moving = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const double speed = kept[i].fix.speedKmh;
        // A fix with an impossible speed is left out of the speeds, but its position still counts
        // below, where the step is judged by itself.
        if (speed <= kFastestKmh) {
            stats.topSpeedKmh = std::max(stats.topSpeedKmh, speed);
            if (speed >= kMovingKmh) {
                movingSum += speed;
                ++moving;
            }
        }
        if (i == 0) {
            continue;
        }
        const int64_t dt = kept[i].atMs - kept[i - 1].atMs;
        // Across a pause longer than the gap the route is unknown, so a straight line is not
        // added. Refusing 0 also protects the division below.
        if (dt <= 0 || dt > gapMs) {
            continue;
        }
        const CGps& a = kept[i - 1].fix;
        const CGps& b = kept[i].fix;
        const double d =
            DistanceMetres(NmeaToDegrees(a.latitude / 100.0), NmeaToDegrees(a.longitude / 100.0),
                           NmeaToDegrees(b.latitude / 100.0), NmeaToDegrees(b.longitude / 100.0));
        // Metres per second times 3.6 is km/h: 50 m in one second is 180 and counts, 100 m is 360
        // and is left out as a jump of the position.
        if (d / (dt / 1000.0) * 3.6 <= kFastestKmh) {
            stats.distanceM += d;
        }
    }
    stats.fixCount = static_cast<int>(kept.size());
    // A plain mean over the moving fixes, not weighted by time; 0 when there are none.
    stats.averageMovingSpeedKmh = moving > 0 ? movingSum / moving : 0;

    // Overlapping recordings can interleave their moments, and the merge below needs them in trip
    // order.
    std::stable_sort(sensed.begin(), sensed.end(), [](const TripMoment& a, const TripMoment& b) {
        return a.tripOffsetMs < b.tripOffsetMs;
    });
    // Only the latest moment of a kind can lie within reach of the next one of that kind (the
    // moments come in time order, and a kept one only ever moves later), so each kind's
    // latest is the one to compare with; a search of all moments kept so far would make a
    // recording of many short manoeuvres cost the square of their number.
    std::vector<TripMoment> merged;
    // Holds indexes into `merged`, which stay valid when push_back moves its elements.
    std::array<size_t, kMomentKinds> latest;
    latest.fill(kNone);
    for (const TripMoment& moment : sensed) {
        size_t& last = latest[static_cast<size_t>(moment.kind)];
        if (last != kNone &&
            std::llabs(merged[last].tripOffsetMs - moment.tripOffsetMs) < kSameMomentMs) {
            // The stronger one takes over with its own time. Moments at 10000 with 0.5 g and 10600
            // with 0.7 g become one at 10600, and a third at 11500 is then compared with 10600 and
            // merges too.
            if (std::fabs(moment.peakG) > std::fabs(merged[last].peakG)) {
                merged[last] = moment;
            }
        } else {
            // `last` is a reference, so this updates the table entry of the kind.
            last = merged.size();
            merged.push_back(moment);
        }
    }
    stats.moments.insert(stats.moments.end(), merged.begin(), merged.end());
    // Needed even though `sensed` was sorted: event recordings stand in front, and a replaced
    // moment may have moved past one of another kind. At equal times the event recording stays
    // first.
    std::stable_sort(
        stats.moments.begin(), stats.moments.end(),
        [](const TripMoment& a, const TripMoment& b) { return a.tripOffsetMs < b.tripOffsetMs; });
    return stats;
}
