#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes recordings in the camera's file form (see docs/recording-format.md): H.264 video,
// optional sound and a timed-text track of telemetry lines, muxed by GStreamer. Used by the
// demo card generator and by tests that need real recordings on disk.

enum class DemoSound { kNone, kAac, kPcm };

enum class DemoScenario {
    kDrive,        // a city drive along the demo route
    kHardBraking,  // cruising, then an emergency stop of about -0.8 g halfway through
    kParkedNoFix,  // standing still without a GPS fix, one small knock on the body
    kSharpTurn,    // an evening drive into a right turn taken fast, over 0.5 g sideways
};

// How the video tracks are coded: H.264 as most cameras record, or H.265 as the 4K ones do.
enum class DemoVideoCodec { kH264, kH265 };

// Which camera's picture a video track shows; the picture differs so a person can tell them apart.
enum class DemoChannel { kFront, kRear };

// A local wall-clock time, as the camera's clock shows it.
struct DemoLocalTime {
    int year = 2026;
    int month = 3;
    int day = 14;
    int hour = 8;
    int minute = 30;
    int second = 0;
};

struct DemoRecordingSpec {
    std::string path;  // the file to write; replaced only when the whole recording succeeded
    int durationMs = 6000;
    int width = 320;
    int height = 180;
    int fps = 30;
    // 1: one channel; 2: the second track carries the rear channel in the same file.
    int videoTracks = 1;
    DemoChannel firstChannel = DemoChannel::kFront;
    DemoVideoCodec codec = DemoVideoCodec::kH264;
    DemoSound sound = DemoSound::kAac;
    DemoScenario scenario = DemoScenario::kDrive;
    DemoLocalTime start;  // local time of the first frame
    // Drive scenario: where on the demo drive the recording begins, so that consecutive
    // recordings continue one another.
    int driveOffsetMs = 0;
    // Sharp turn: how long the whole evening drive lasts over its recordings, so the turn
    // comes in it whatever the length of one recording.
    int storyMs = 0;
    // Upper bound for writing the file; 0 chooses one from the amount of video.
    int timeoutMs = 0;
};

// Writes the recording. On failure returns false with one sentence in *error (for example
// which GStreamer element is missing) and leaves no file at spec.path.
bool WriteDemoRecording(const DemoRecordingSpec& spec, std::string* error);

// One telemetry line with its time in milliseconds from the start of the recording.
struct DemoTelemetryLine {
    int32_t timeMs = 0;
    std::string text;
};

// The telemetry lines of a recording, in time order with strictly increasing times. The start
// time is converted to UTC for the GPS sentences with the process's local time zone (TZ).
std::vector<DemoTelemetryLine> MakeDemoTelemetry(DemoScenario scenario, const DemoLocalTime& start,
                                                 int durationMs, int driveOffsetMs,
                                                 int storyMs = 0);

// What a demo car's camera senses at one instant of a recording.
struct DemoCarReading {
    int32_t timeMs = 0;  // from the start of the recording, a multiple of 100
    bool fix = false;    // whether the GPS has a position
    double latitude = 0;
    double longitude = 0;
    double speedKmh = 0;
    double courseDegrees = 0;
    // The G-sensor's axes in g: forward, vertical (-0.5 at rest), to the right.
    double forwardG = 0;
    double verticalG = -0.5;
    double rightG = 0;
};

// The telemetry lines of readings taken every 100 ms: a G-sensor line each, and a GPS fix
// and a speed record at every whole second, as the camera writes them. The start is local
// wall-clock time, converted to UTC for the GPS sentences with the process's time zone (TZ).
std::vector<DemoTelemetryLine> DemoTelemetryLinesOf(const std::vector<DemoCarReading>& readings,
                                                    const DemoLocalTime& start, int durationMs);

// The GStreamer elements a recording needs that are not installed, as "name (package)" texts;
// empty when everything is there.
std::vector<std::string> MissingDemoElements(DemoSound sound,
                                             DemoVideoCodec codec = DemoVideoCodec::kH264);
