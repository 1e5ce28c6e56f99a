#pragma once

#include <sys/stat.h>

#include <string>

#include "export/clip_telemetry.h"
#include "export/export_plan.h"
#include "playback/recording_source.h"

// What the recordings of one piece of a clip hold, found before anything is built.
struct PieceSources {
    PieceSources() = default;
    // The streams point into the layouts.
    PieceSources(const PieceSources&) = delete;
    PieceSources& operator=(const PieceSources&) = delete;

    RecordingLayout front;
    RecordingLayout rear;  // of the rear file, when the rear channel is one
    std::string rearFile;  // empty: none
    const RecordingStream* frontVideo = nullptr;
    const RecordingStream* rearVideo = nullptr;  // in `rear`, or the front's second track
    std::string rearOutput;                      // the output of the rear picture on its source
    bool sound = false;                          // the front file has sound the export can decode
    ClipTelemetry telemetry;
    // The front file as probed: one that changes later is being cut short or replaced.
    struct stat probed {};
};

// Probes the recordings of `segment` into `sources`. False, with the sentence in `error`, when
// its front recording cannot be read or holds no picture the export can decode; a rear
// channel that cannot be read leaves the piece without one.
bool ProbePieceSources(const ClipSegment& segment, PieceSources* sources, std::string* error);
