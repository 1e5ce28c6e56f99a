#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/gps.h"

// The fix of `track` (in track order) in force at playback time `ms`: the fix before the first
// one, from the second on, whose time is later than `ms` (times compared as unsigned numbers),
// else the last fix; with an empty track, a fix with every field 0.
CGps FixAt(const std::vector<CGps>& track, int64_t ms);

// `format` (strftime) of `seconds` since 1970 in local time; empty when the time cannot be
// converted.
std::string LocalTimeText(int64_t seconds, const char* format);
