/*
 * Answers archive searches in two stages: a coarse one by the index, then an exact one over each
 * track. SearchArchive() checks the query, turns a circle or an area into a box for the index's
 * filter, and asks for the matching recordings with their tracks. Passes() then walks each track
 * segment by segment, with InsideCircle() or InsideBox() cutting out the part within the place,
 * and recordings without a pass are dropped. The moments are fetched last, by the same filter, and
 * handed to the hits that remain.
 */
#include "archive/archive_search.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371008.8;
constexpr double kMetresPerDegree = kEarthRadiusM * kPi / 180.0;
// How close to a segment's end an interval must come to run on into the next segment.
constexpr double kJoinSlack = 1e-9;

// A plane around a reference point, in metres (east, north). A place is a few kilometres at
// most, where the plane stays within centimetres of the sphere.
struct LocalPlane {
    double latitude = 0;
    double longitude = 0;
    double metresPerDegreeLongitude = 0;

    LocalPlane(double lat, double lon)
        : latitude(lat),
          longitude(lon),
          metresPerDegreeLongitude(kMetresPerDegree * std::cos(lat * kPi / 180.0)) {}

    void Project(const TrackPoint& point, double* x, double* y) const {
        *x = (point.longitude - longitude) * metresPerDegreeLongitude;
        *y = (point.latitude - latitude) * kMetresPerDegree;
    }
};

// The part [from, to] of a segment (0 its first point, 1 its second) inside the place.
struct Interval {
    double from = 0;
    double to = 0;
};

// Solves for the t at which the point a + t * (b - a) lies at the radius from the origin, and
// clips the two roots to the segment's 0 to 1. From (-200, 0) to (200, 0) with radius 100 the
// roots are 0.25 and 0.75.
std::optional<Interval> InsideCircle(double ax, double ay, double bx, double by, double radius) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double a = dx * dx + dy * dy;
    const double b = 2 * (ax * dx + ay * dy);
    const double c = ax * ax + ay * ay - radius * radius;
    // Both points coincide, so there is no t to solve for and the formula would divide by zero;
    // the whole segment is in or out. A fix right on the circle counts as in.
    if (a == 0) {
        return c <= 0 ? std::optional<Interval>(Interval{0, 1}) : std::nullopt;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) {
        return std::nullopt;
    }
    const double root = std::sqrt(discriminant);
    const double from = std::max(0.0, (-b - root) / (2 * a));
    const double to = std::min(1.0, (-b + root) / (2 * a));
    // The line may cross the circle beyond the segment's ends. The clipped range is then reversed,
    // as with roots 1.2 and 1.5, which give from 1.2 and to 1.
    return from <= to ? std::optional<Interval>(Interval{from, to}) : std::nullopt;
}

// Liang-Barsky clipping in degrees: the area's edges are lines of latitude and longitude.
std::optional<Interval> InsideBox(const TrackPoint& a, const TrackPoint& b, const GeoBox& box) {
    double from = 0;
    double to = 1;
    // Each call narrows [from, to] by one edge: a negative p means the segment comes in over it, a
    // positive p that it goes out. Latitudes 0 to 10 against edges 2 and 4 give t 0.2 coming in
    // and 0.4 going out.
    const auto clip = [&](double p, double q) {
        // Parallel to this edge there is no crossing, so only the side the segment lies on counts.
        if (p == 0) {
            return q >= 0;
        }
        const double t = q / p;
        if (p < 0) {
            from = std::max(from, t);
        } else {
            to = std::min(to, t);
        }
        return from <= to;
    };
    const double dLat = b.latitude - a.latitude;
    const double dLon = b.longitude - a.longitude;
    if (clip(-dLat, a.latitude - box.minLatitude) && clip(dLat, box.maxLatitude - a.latitude) &&
        clip(-dLon, a.longitude - box.minLongitude) && clip(dLon, box.maxLongitude - a.longitude)) {
        return Interval{from, to};
    }
    return std::nullopt;
}

// Walks the track's segments, joins the parts inside the place that meet at a point into one
// pass, and keeps each pass's closest approach to the plane's origin.
template <typename InsideOf>
std::vector<PlacePass> Passes(const std::vector<TrackPoint>& track, const LocalPlane& plane,
                              const InsideOf& insideOf) {
    std::vector<PlacePass> passes;
    if (track.empty()) {
        return passes;
    }
    // A lone fix is a segment of no length.
    const size_t segments = track.size() == 1 ? 1 : track.size() - 1;
    bool open = false;
    for (size_t i = 0; i < segments; ++i) {
        const TrackPoint& a = track[i];
        const TrackPoint& b = track[std::min(i + 1, track.size() - 1)];
        double ax = 0;
        double ay = 0;
        double bx = 0;
        double by = 0;
        plane.Project(a, &ax, &ay);
        plane.Project(b, &bx, &by);
        const std::optional<Interval> inside = insideOf(a, b, ax, ay, bx, by);
        if (!inside) {
            open = false;
            continue;
        }
        // The closest point of the part inside, to the origin.
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        const double along = length2 > 0 ? -(ax * dx + ay * dy) / length2 : 0;
        // The foot of the perpendicular may fall outside the part in the place. Clamping needs
        // from <= to, which both interval functions ensure.
        const double t = std::clamp(along, inside->from, inside->to);
        const double distance = std::hypot(ax + t * dx, ay + t * dy);
        // Time runs evenly along the segment: between fixes at 1000 and 3000 ms, t 0.25 gives 1500
        // ms.
        const auto offset = static_cast<int64_t>(std::llround(
            a.timeMs + t * (static_cast<double>(b.timeMs) - static_cast<double>(a.timeMs))));
        // A pass goes on only if the previous segment was inside up to its end and this one is
        // inside from its start.
        if (!open || inside->from > kJoinSlack) {
            passes.push_back({offset, distance});
        } else if (distance < passes.back().distanceM) {
            // On equal distances the earlier offset stays.
            passes.back() = {offset, distance};
        }
        open = inside->to >= 1 - kJoinSlack;
    }
    return passes;
}

bool InRange(double value, double limit) {
    return std::isfinite(value) && std::fabs(value) <= limit;
}

bool CheckQuery(const ArchiveSearchQuery& query, std::string* error) {
    if (query.near && query.area) {
        *error = "A search takes a point and a radius or an area, not both.";
        return false;
    }
    if (query.near &&
        (!InRange(query.near->latitude, 90) || !InRange(query.near->longitude, 180))) {
        *error =
            "The search's point must lie within latitudes -90 to 90 and longitudes -180 to 180.";
        return false;
    }
    if (query.near && !(std::isfinite(query.near->radiusM) && query.near->radiusM > 0)) {
        *error = "The search's radius must be a number of metres above 0.";
        return false;
    }
    // An area across the 180th meridian would have its west edge above its east edge, and is
    // refused here.
    if (query.area &&
        (!InRange(query.area->minLatitude, 90) || !InRange(query.area->maxLatitude, 90) ||
         !InRange(query.area->minLongitude, 180) || !InRange(query.area->maxLongitude, 180) ||
         query.area->minLatitude > query.area->maxLatitude ||
         query.area->minLongitude > query.area->maxLongitude)) {
        *error =
            "The search's area must run from south to north and west to east within latitudes "
            "-90 to 90 and longitudes -180 to 180.";
        return false;
    }
    return true;
}

}  // namespace

std::vector<PlacePass> PassesNear(const std::vector<TrackPoint>& track, const GeoCircle& circle) {
    return Passes(track, LocalPlane(circle.latitude, circle.longitude),
                  [&](const TrackPoint&, const TrackPoint&, double ax, double ay, double bx,
                      double by) { return InsideCircle(ax, ay, bx, by, circle.radiusM); });
}

std::vector<PlacePass> PassesInside(const std::vector<TrackPoint>& track, const GeoBox& area) {
    return Passes(track,
                  LocalPlane((area.minLatitude + area.maxLatitude) / 2,
                             (area.minLongitude + area.maxLongitude) / 2),
                  [&](const TrackPoint& a, const TrackPoint& b, double, double, double, double) {
                      return InsideBox(a, b, area);
                  });
}

GeoBox BoxAroundCircle(const GeoCircle& circle) {
    // A little wider than the plane's circle, so the index's box never cuts a point off.
    const double dLat = circle.radiusM / kMetresPerDegree * 1.001 + 1e-6;
    const double cosine = std::cos(circle.latitude * kPi / 180.0);
    // Near a pole the cosine goes to zero and a small circle can reach every longitude, so the box
    // takes them all.
    const bool nearPole = std::fabs(circle.latitude) + dLat >= 89.9 || cosine <= 1e-6;
    // A radius of 1000 m comes to about 0.0090 degrees of latitude and, at latitude 60 where the
    // cosine is 0.5, to about 0.0180 of longitude.
    const double dLon = nearPole ? 360.0 : dLat / cosine;
    return {std::max(-90.0, circle.latitude - dLat), std::min(90.0, circle.latitude + dLat),
            std::max(-180.0, circle.longitude - dLon), std::min(180.0, circle.longitude + dLon)};
}

bool SearchArchive(const ArchiveIndex& index, const ArchiveSearchQuery& query,
                   std::vector<ArchiveSearchHit>* hits, std::string* error) {
    hits->clear();
    if (!CheckQuery(query, error)) {
        return false;
    }
    RecordingFilter filter;
    filter.fromSeconds = query.fromSeconds;
    filter.toSeconds = query.toSeconds;
    filter.kind = query.kind;
    filter.momentKind = query.momentKind;
    if (query.near) {
        filter.box = BoxAroundCircle(*query.near);
    } else if (query.area) {
        filter.box = query.area;
    }
    const bool place = filter.box.has_value();
    std::vector<FilteredRecording> candidates;
    // Tracks are asked for only when there is a place to test them against.
    if (!index.Filtered(filter, place, &candidates, error)) {
        return false;
    }
    // By the hits' own paths: the hits are reserved up front, so their texts stay where they are.
    hits->reserve(candidates.size());
    std::unordered_map<std::string_view, size_t> hitAt;
    hitAt.reserve(candidates.size());
    for (FilteredRecording& candidate : candidates) {
        ArchiveSearchHit hit;
        if (query.near) {
            hit.passes = PassesNear(candidate.recording.track, *query.near);
        } else if (query.area) {
            hit.passes = PassesInside(candidate.recording.track, *query.area);
        }
        // The track's memory goes back at once, for the hits that follow.
        std::vector<TrackPoint>().swap(candidate.recording.track);
        // The index compared bounding boxes only, so a track may go round the place without
        // touching it.
        if (place && hit.passes.empty()) {
            continue;
        }
        hit.recording = std::move(candidate.recording);
        hit.rearPath = std::move(candidate.rearPath);
        hits->push_back(std::move(hit));
        // The key is a view of the path inside the stored hit, hence taken after the move; a view
        // of the local one would dangle.
        hitAt.emplace(hits->back().recording.relativePath, hits->size() - 1);
    }
    std::vector<ArchivedMoment> moments;
    if (!index.FilteredMoments(filter, &moments, error)) {
        hits->clear();
        return false;
    }
    for (ArchivedMoment& moment : moments) {
        // The moments were chosen by box too, so some may belong to recordings dropped above;
        // those find no hit.
        if (const auto at = hitAt.find(moment.recording); at != hitAt.end()) {
            (*hits)[at->second].moments.push_back(std::move(moment));
        }
    }
    return true;
}
