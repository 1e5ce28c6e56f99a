#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/telemetry_track_reader.h"

// Small movies with one timed-text track for the reader's tests, and reading them back.
struct TextSample {
    std::string text;
    uint32_t duration;  // in the track's timescale
};

struct MovieSpec {
    std::vector<TextSample> samples;
    uint32_t timescale = 1000;
    uint32_t movieTimescale = 600;
    uint32_t emptyEdit = 0;   // movie time before the track starts
    int32_t mediaStart = -2;  // -2: no edit list
    size_t samplesPerChunk = 2;
};

// A small movie with one timed-text track, the media data before the movie header as the
// muxer writes it.
std::string MakeMovie(const MovieSpec& spec);

using Lines = std::vector<std::pair<int, std::string>>;

// Every line one call at a time through a buffer of `capacity` bytes, each checked to end
// where its length says.
Lines ReadAll(CTelemetryTrackReader& reader, int capacity = 1024);

// A new folder of its own under the temporary folder.
std::string TempDir();
