#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A point of a recording's track, in decimal degrees, at a time of the recording.
struct TrackPoint {
    double latitude = 0;
    double longitude = 0;
    int32_t timeMs = 0;

    bool operator==(const TrackPoint&) const = default;
};

// The smallest box of latitudes and longitudes that holds a track.
struct GeoBox {
    double minLatitude = 0;
    double maxLatitude = 0;
    double minLongitude = 0;
    double maxLongitude = 0;
};

// How far a simplified track may stray from the fixes it stands for. A camera's fixes are
// a few metres apart at city speed; a place query needs the streets, not every fix.
inline constexpr double kTrackToleranceMetres = 5.0;

// The track with every point left out that lies within `toleranceMetres` of the line between
// the points kept around it (Douglas-Peucker); the first and last point always stay.
std::vector<TrackPoint> SimplifyTrack(const std::vector<TrackPoint>& track,
                                      double toleranceMetres = kTrackToleranceMetres);

// Nothing for an empty track.
std::optional<GeoBox> BoxOfTrack(const std::vector<TrackPoint>& track);
