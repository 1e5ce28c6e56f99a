#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// `archive search`: the recordings that match a place, a time range, a kind and a moment kind,
// as JSON. `args` are those after "search". Returns the exit status.
int ArchiveSearchCommand(const std::vector<std::string>& args);

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS]", local wall clock, as seconds since 1970 (the
// archive's starts); nothing when malformed. `endOfDay` takes a bare date as the end of that
// day (the next midnight), so that "--to DAY" holds the day.
std::optional<int64_t> ParseWallClock(const std::string& text, bool endOfDay);
// The other way: "YYYY-MM-DDTHH:MM:SS".
std::string FormatWallClock(int64_t seconds);
