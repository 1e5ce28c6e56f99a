#pragma once

#include <cstdint>

// The instant, in seconds since 1970 UTC, at which the local wall clock (the process's time
// zone, TZ) shows the given date and time. In the repeated hour of a change back from summer
// time the library's choice counts; in the skipped hour of a change forward the time is read
// as if the clock had not moved yet.
//
// A card holds thousands of names that share a handful of hours, and the time library's
// conversion looks the zone up again on every call, so the start of the last hour asked for
// is kept (per thread, together with the zone it was computed in).
int64_t LocalWallClockToUtc(int year, int month, int day, int hour, int minute, int second);
