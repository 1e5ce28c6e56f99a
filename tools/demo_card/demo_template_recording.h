#pragma once

#include <memory>
#include <string>
#include <vector>

#include "demo_recording.h"

// Recordings in bulk: the video is encoded once as a template and every recording muxes the
// template's coded frames with telemetry lines of its own, so thousands of real recordings (the
// camera's file form, read by every reader of the viewer) cost no more than their muxing.
struct DemoTemplateSpec {
    int durationMs = 60000;
    int width = 160;
    int height = 90;
    int fps = 1;
    DemoChannel channel = DemoChannel::kFront;
};

class DemoRecordingTemplate {
public:
    DemoRecordingTemplate();
    ~DemoRecordingTemplate();
    DemoRecordingTemplate(const DemoRecordingTemplate&) = delete;
    DemoRecordingTemplate& operator=(const DemoRecordingTemplate&) = delete;

    // Encodes the template's video (H.264, no sound). False with one sentence in *error.
    bool Encode(const DemoTemplateSpec& spec, std::string* error);

    // Writes a recording of the template's video and `lines` (times below the template's
    // length, one sample each) at `path`, its movie dated `start`: the template's movie with
    // the telemetry track's tables of its own, no muxer run. Written under a name without the
    // video extension first and renamed when whole, so no half-written file ever carries the
    // recording's name. Safe to call from several threads at once. False with one sentence in
    // *error.
    bool Write(const std::string& path, const std::vector<DemoTelemetryLine>& lines,
               const DemoLocalTime& start, std::string* error) const;

    int DurationMs() const { return spec_.durationMs; }

private:
    struct CodedFrames;
    struct Movie;
    // The template's frames and `lines` muxed by GStreamer's MP4 muxer.
    bool Mux(const std::string& path, const std::vector<DemoTelemetryLine>& lines,
             std::string* error) const;
    // Reads the muxer's movie of the frames, the shape of every recording written.
    bool ReadMovie(std::string* error);
    DemoTemplateSpec spec_;
    std::unique_ptr<CodedFrames> frames_;  // GStreamer buffers and their caps
    std::unique_ptr<Movie> movie_;         // the muxer's file of the frames, as boxes
};
