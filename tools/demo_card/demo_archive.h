#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo_recording.h"

// Days of driving for a demo archive: a car that lives in one of a few towns, drives to work
// in another and on errands, along streets and the roads between the towns, a different way
// every day, with now and then an emergency stop (recorded as an event recording) or a corner
// taken too fast, and parking recordings at night. Deterministic for a seed. Standard library
// only; the recordings' files are written by the caller.

enum class DemoRecordingKind { kNormal, kEvent, kParking };

struct DemoArchiveSpec {
    uint32_t seed = 1;
    int perDay = 110;         // recordings a day (each with its rear file on the card)
    int recordingMs = 60000;  // the camera's recording length
    DemoLocalTime firstDay{2026, 1, 1, 0, 0, 0};  // the date of day 0; the time is not used
};

// One recording of a day: its start by the camera's clock and what its camera sensed every
// 100 ms over the recording's length.
struct DemoPlannedRecording {
    DemoLocalTime start;
    DemoRecordingKind kind = DemoRecordingKind::kNormal;
    std::vector<DemoCarReading> readings;
};

// The recordings of day `dayIndex` (0 = spec.firstDay), by start: spec.perDay of them.
std::vector<DemoPlannedRecording> PlanDemoArchiveDay(const DemoArchiveSpec& spec, int dayIndex);

// The date of day `dayIndex`.
DemoLocalTime DemoArchiveDate(const DemoArchiveSpec& spec, int dayIndex);

// The file's place on the camera's card, "RECORD/NORMAL/20260101_073000_F.mp4" (the kind's
// folder, the demo camera's name of the channel).
std::string DemoCardPathOf(const DemoPlannedRecording& recording, DemoChannel channel);

// The towns the drives go between (their centres).
struct DemoTown {
    const char* name;
    double latitude;
    double longitude;
};
const std::vector<DemoTown>& DemoArchiveTowns();
