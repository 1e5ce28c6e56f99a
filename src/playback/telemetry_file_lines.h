#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Every telemetry line of the recording file at `path`, in order, straight from its text track
// (no media graph), handed to `sink` until it returns false. False when the file has no
// telemetry track to read. Safe to call from any thread.
bool ReadTelemetryFileLines(const std::string& path,
                            const std::function<bool(int32_t timeMs, std::string_view line)>& sink);
