#pragma once

#include <string>
#include <vector>

#include "export/frame_layout.h"

// Which H.264 encoder writes the clip.
enum class ExportVideoEncoder {
    kAuto,      // x264enc, else openh264enc
    kX264,      // x264enc only
    kOpenH264,  // openh264enc only
};

// The encoder element for the choice; empty when it is not installed.
std::string VideoEncoderFactory(ExportVideoEncoder choice);
// The AAC encoder element (avenc_aac, voaacenc or fdkaacenc); empty when none is installed.
std::string AudioEncoderFactory();

// The encoder's settings as "name=value" pairs, the form gst-launch-1.0 takes, so a reference
// pipeline can encode exactly as the export does. x264: the "veryfast" preset at constant
// quality 21 (a look the eye does not tell from the camera's file, several times faster than
// the default preset); openh264: a bit rate of about 0.12 bit per pixel. A key frame every two
// seconds keeps the clip seekable.
std::vector<std::string> VideoEncoderSettings(const std::string& factory, PictureSize size,
                                              int fpsNumerator, int fpsDenominator);
std::vector<std::string> AudioEncoderSettings(const std::string& factory);

// The caps the H.264 stream is asked for after the encoder (x264 then writes High profile,
// which every player and video site takes).
std::string VideoStreamCaps(const std::string& factory);
