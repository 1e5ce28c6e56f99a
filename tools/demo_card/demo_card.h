#pragma once

#include <string>
#include <vector>

#include "demo_recording.h"

// The recording name layout of the demo camera, as the skin's texts carry it.
// File names look like 20260314_083000_F.mp4 (front) and 20260314_083000_R.mp4 (rear); the kind
// is the folder: RECORD/NORMAL/, RECORD/EVENT/, RECORD/PARKING/.
struct DemoNameLayout {
    static constexpr int kYearPos = 0;
    static constexpr int kYearLen = 4;
    static constexpr int kMonthPos = 4;
    static constexpr int kMonthLen = 2;
    static constexpr int kDayPos = 6;
    static constexpr int kDayLen = 2;
    static constexpr int kRearPos = 16;
    static constexpr int kRearLen = 1;
    static constexpr const char* kEventMarker = "/EVENT/";
    static constexpr const char* kParkMarker = "/PARKING/";
    static constexpr const char* kRearMarker = "R";
    static constexpr const char* kFrontMarker = "F";
    static constexpr const char* kVideoExt = ".mp4";
};

struct DemoCardSpec {
    std::string root;  // the card's root folder; created when missing
    int recordingMs = 6000;
    int width = 320;
    int height = 180;
    int fps = 30;
    DemoLocalTime start;  // local time of the first recording
    // One more normal recording, later that day, as 4K cameras record: a 3840 x 2160 H.265
    // front and a 1920 x 1080 H.264 rear (at the card's length and frame rate).
    bool uhdRecording = false;
};

struct DemoCardResult {
    int recordings = 0;              // recordings as the viewer lists them (front files)
    std::vector<std::string> files;  // every file written, relative to the root, with '/'
};

// Writes a demo memory card: normal, event and parking recordings with their rear channels,
// one recording whose rear channel is a second track, one with PCM sound, and SETUP/config.cfg.
// Refuses a non-empty root that is not a demo card written earlier, so user files are never
// overwritten. Returns false with one sentence in *error on failure.
bool WriteDemoCard(const DemoCardSpec& spec, DemoCardResult* result, std::string* error);

// Writes the 4K recording pair of the card (see DemoCardSpec::uhdRecording) into `folder`,
// named for the card's start plus two hours; `written` gets the two file names.
bool WriteDemoUhdRecording(const DemoCardSpec& spec, const std::string& folder,
                           std::vector<std::string>* written, std::string* error);

// The name of the file that marks a folder as a demo card (it lists the files written).
extern const char* const kDemoCardStamp;
