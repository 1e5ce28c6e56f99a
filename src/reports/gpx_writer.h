#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "telemetry/gps.h"

// A GPX 1.1 document of one track: each fix becomes a track point with its position in decimal
// degrees (seven decimals, whatever the user's locale) and, when it has one, its time in UTC
// (ISO 8601, "Z"). `name` and `creator` are escaped for XML, bytes that are not UTF-8 replaced.
std::string GpxDocument(const std::vector<CGps>& track, std::string_view name,
                        std::string_view creator);

// The same document in parts, for a writer that streams it: the header, one track point per
// fix (empty for a fix whose position is not on the globe) and the end.
std::string GpxHeader(std::string_view name, std::string_view creator);
std::string GpxTrackPoint(const CGps& fix);
std::string GpxFooter();

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970; empty when the time cannot be converted.
std::string IsoUtcText(int64_t seconds);
