#pragma once

#include <cstdint>

// A point of the trace map, in decimal degrees.
struct MapDataItem {
    double latitude = 0;
    double longitude = 0;
    int32_t timeMs = 0;  // milliseconds from the start of the recording
};

static_assert(sizeof(MapDataItem) == 24);
