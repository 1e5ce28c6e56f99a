#pragma once

#include <optional>
#include <string>

#include "export/frame_layout.h"
#include "playback/recording_source.h"

// How long the export waits for a recording (or its own clip) to be probed.
constexpr int kRecordingProbeTimeoutMs = 5000;

// A picture stream of a recording as the export decodes it.
struct VideoFormat {
    PictureSize size;
    int fpsNumerator = 0;
    int fpsDenominator = 1;
    std::string decoder;  // avdec_h264 / avdec_h265
};

// The stream's picture format; none when it is no H.264 or H.265 picture of a size.
std::optional<VideoFormat> VideoFormatOf(const RecordingStream& stream);

// The stream a probed recording offers under `output` ("Video 1", "Audio 1", ...); null: none.
const RecordingStream* StreamNamed(const RecordingLayout& layout, const std::string& output);
