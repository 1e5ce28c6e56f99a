#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a written clip must hold, as its export made it.
struct ClipExpectation {
    int64_t durationMs = 0;  // of the clip as planned
    int fpsNumerator = 30;
    int fpsDenominator = 1;
    int64_t frames = 0;          // pictures encoded
    int64_t expectedFrames = 0;  // pictures the pieces gave, each from its start to its last one
    size_t pieces = 0;           // a frame may round away at each piece's ends
    // How far the last piece's pictures and sound end short of its range.
    int64_t pictureTailShortNs = 0;
    int64_t soundTailShortNs = 0;
    bool sound = false;
    int audioRate = 48000;
    int64_t soundSamples = 0;  // sound samples handed to the encoder
    size_t telemetryLines = 0;
};

// Marks the clip written at `path` (the telemetry track hidden from players, the sound's
// priming skipped) and reads it back as the viewer would: its tracks, its pictures, its sound,
// its length within a frame, its telemetry lines. Empty when it holds the clip; otherwise the
// sentence that names what is missing.
std::string MarkAndCheckClip(const std::string& path, const ClipExpectation& expected);
