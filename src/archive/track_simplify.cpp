/*
 * Thins a GPS track to the points that give it its shape, and finds the box around a track.
 * Simplifying lays the degrees out on a flat plane in metres, splits spans at their farthest point
 * until none strays past the tolerance, and copies the marked points out in their old order. Both
 * functions leave the track they are given unchanged.
 */
#include "archive/track_simplify.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMetresPerDegree = 6371000.0 * 3.14159265358979323846 / 180.0;

// Metres on a plane around the track's first point: good enough over a recording's few
// kilometres.
struct Flat {
    double x;
    double y;
};

double DistanceToSegment(Flat p, Flat a, Flat b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // `t` is where the foot of the perpendicular from `p` falls, 0 at `a` and 1 at `b`. When the
    // two ends coincide, as in a loop, 0 avoids a division by zero and the result is the distance
    // to `a`.
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    // Past an end the nearer end counts: with a (0,0), b (10,0) and p (13,4), t is 1.3, becomes 1,
    // and the distance is 5 rather than 4.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

std::vector<TrackPoint> SimplifyTrack(const std::vector<TrackPoint>& track,
                                      double toleranceMetres) {
    if (track.size() < 3) {
        return track;
    }
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long as at the equator.
    const double cosLatitude = std::cos(track.front().latitude * 3.14159265358979323846 / 180.0);
    std::vector<Flat> flat;
    flat.reserve(track.size());
    for (const TrackPoint& point : track) {
        flat.push_back(
            {(point.longitude - track.front().longitude) * kMetresPerDegree * cosLatitude,
             (point.latitude - track.front().latitude) * kMetresPerDegree});
    }
    std::vector<bool> keep(track.size(), false);
    keep.front() = keep.back() = true;
    // An explicit stack instead of recursion: a day-long track must not run out of stack.
    std::vector<std::pair<size_t, size_t>> spans = {{0, track.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        double farthest = 0;
        size_t at = first;
        for (size_t i = first + 1; i < last; ++i) {
            const double distance = DistanceToSegment(flat[i], flat[first], flat[last]);
            if (distance > farthest) {
                farthest = distance;
                at = i;
            }
        }
        // A point exactly at the tolerance is dropped. With a tolerance of zero or more, `at` lies
        // strictly inside the span here, so both halves are shorter and the loop ends.
        if (farthest > toleranceMetres) {
            keep[at] = true;
            spans.emplace_back(first, at);
            spans.emplace_back(at, last);
        }
    }
    std::vector<TrackPoint> simplified;
    for (size_t i = 0; i < track.size(); ++i) {
        if (keep[i]) {
            simplified.push_back(track[i]);
        }
    }
    return simplified;
}

std::optional<GeoBox> BoxOfTrack(const std::vector<TrackPoint>& track) {
    if (track.empty()) {
        return std::nullopt;
    }
    // Starting from the first point, not from zeros, keeps 0,0 from stretching the box.
    GeoBox box{track[0].latitude, track[0].latitude, track[0].longitude, track[0].longitude};
    for (const TrackPoint& point : track) {
        box.minLatitude = std::min(box.minLatitude, point.latitude);
        box.maxLatitude = std::max(box.maxLatitude, point.latitude);
        box.minLongitude = std::min(box.minLongitude, point.longitude);
        box.maxLongitude = std::max(box.maxLongitude, point.longitude);
    }
    return box;
}
