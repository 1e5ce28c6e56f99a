#pragma once

#include <cstdint>

// One acceleration sample of the G-sensor graph. Values are counts, 200 counts = 1 g.
struct GSensorSample {
    int32_t x = 0;
    int32_t y = 0;  // carries +0.5 g before scaling, so a level camera reads about 100
    int32_t z = 0;
    int32_t timeMs = 0;  // milliseconds from the start of the recording
};

static_assert(sizeof(GSensorSample) == 16);
