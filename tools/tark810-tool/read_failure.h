#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "telemetry/telemetry_track_reader.h"

// The sentence for a file the file system failed to read: which file and where.
std::string ReadFailureSentence(const std::string& path,
                                const CTelemetryTrackReader::ReadFailure& failure);

// Reads the whole file once, front to back, and tells the first read the file system failed;
// empty when every byte could be read (or the file cannot be opened at all). For after the
// demuxer gave up on a file, to tell a damaged file from one that cannot be read.
std::optional<CTelemetryTrackReader::ReadFailure> FirstReadFailure(const std::string& path);
