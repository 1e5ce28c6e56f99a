#pragma once

#include <cstdint>

// A speed reading at an instant: an element of the speed gauge's list, and the date-time
// record of the telemetry parser. Naturally aligned (24 bytes): it lives only in memory, so
// nothing depends on a packed layout.
struct CSpeedItem {
    int32_t timeMs = 0;    // milliseconds from the start of the recording
    int64_t dateTime = 0;  // seconds since 1970-01-01 00:00 UTC
    float speed = 0;       // km/h
    int32_t valid = 0;     // 1 when the speed is known
};
