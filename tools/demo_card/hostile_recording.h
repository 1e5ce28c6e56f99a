#pragma once

#include <string>
#include <vector>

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
