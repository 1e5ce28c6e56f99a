#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"

// A point and a radius on the map.
struct GeoCircle {
    double latitude = 0;
    double longitude = 0;
    double radiusM = 0;
};

// What a user looks for in the archive. Every condition left empty lets everything through.
struct ArchiveSearchQuery {
    // Local wall clock, seconds since 1970, as ArchivedRecording::startSeconds; inclusive.
    std::optional<int64_t> fromSeconds;
    std::optional<int64_t> toSeconds;  // exclusive
    std::optional<RecordingKind> kind;
    std::string momentKind;  // MomentKindName(); empty: any recording (with or without moments)
    std::optional<GeoCircle> near;  // a point and a radius
    std::optional<GeoBox> area;     // or the map's visible area
};

// The closest approach of one pass through the place, in the recording. In an area, the
// distance is the one to the area's centre.
struct PlacePass {
    int64_t offsetMs = 0;
    double distanceM = 0;
};

struct ArchiveSearchHit {
    ArchivedRecording recording;    // the front file (track not filled)
    std::string rearPath;           // relative path of its rear file, empty when none
    std::vector<PlacePass> passes;  // empty when the query has no place
    std::vector<ArchivedMoment>
        moments;  // the recording's moments (those of momentKind when given)
};

// The recordings that match every condition of `query`: by the index's time and kind and, for
// a place, the tracks whose box meets the place's, then by each track's own segments (one pass
// for each time the track enters the place; a segment counts where it crosses the place even
// when neither of its points lies inside). Front files only, and rear files without a front
// that carry a track. By start, then path. False with one sentence in *error when the query is
// malformed or the index cannot answer.
bool SearchArchive(const ArchiveIndex& index, const ArchiveSearchQuery& query,
                   std::vector<ArchiveSearchHit>* hits, std::string* error);

// The passes of a track through a circle, in order; pure, for the search and its tests.
std::vector<PlacePass> PassesNear(const std::vector<TrackPoint>& track, const GeoCircle& circle);
// The same for an area (edges included).
std::vector<PlacePass> PassesInside(const std::vector<TrackPoint>& track, const GeoBox& area);
// The smallest box of latitudes and longitudes that holds the circle.
GeoBox BoxAroundCircle(const GeoCircle& circle);
