#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pieces of an MP4 file, for recordings built byte by byte (big-endian numbers, boxes with
// their size and type, full boxes with version and flags).
std::string Mp4U32(uint32_t value);
std::string Mp4U16(uint16_t value);
std::string Mp4Box(const char* type, const std::string& payload);
std::string Mp4FullBox(const char* type, uint8_t version, const std::string& payload);

// Recordings built to make a telemetry reader work hard: a valid box structure around a text
// track whose tables or boxes are what a damaged or hostile card may hold. The benchmark
// writes them at full size; tests write them small.
struct HostileRecording {
    const char* name;
    const char* what;
};

const std::vector<HostileRecording>& HostileRecordings();

// Writes the named recording at path. `scale` (0, 1] shrinks its counts and sizes; 1 is the
// benchmark's size. False with a sentence in error.
bool WriteHostileRecording(const std::string& name, const std::string& path, double scale,
                           std::string* error);
