/*
 * Picks GStreamer encoder elements that are installed and gives the settings that go with them.
 * The name returned by VideoEncoderFactory or AudioEncoderFactory is then passed to the settings
 * and caps functions, which compare it literally, so a new encoder has to be added on both sides.
 * A name they do not know, the empty one included, gets no settings.
 */
#include "export/export_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "playback/gst_support.h"

namespace {

constexpr int kX264Quality = 21;
constexpr double kOpenH264BitsPerPixel = 0.12;
constexpr int kAudioBitRate = 128000;

}  // namespace

// kAuto passes both tests, so x264enc wins when both are there; a fixed choice skips the other
// block and gives an empty name instead of falling back.
std::string VideoEncoderFactory(ExportVideoEncoder choice) {
    if (choice != ExportVideoEncoder::kOpenH264 && HasElementFactory("x264enc")) {
        return "x264enc";
    }
    if (choice != ExportVideoEncoder::kX264 && HasElementFactory("openh264enc")) {
        return "openh264enc";
    }
    return {};
}

std::string AudioEncoderFactory() {
    for (const char* factory : {"avenc_aac", "voaacenc", "fdkaacenc"}) {
        if (HasElementFactory(factory)) {
            return factory;
        }
    }
    return {};
}

std::vector<std::string> VideoEncoderSettings(const std::string& factory, PictureSize size,
                                              int fpsNumerator, int fpsDenominator) {
    // A rate of zero or less counts as 30 fps, which also avoids dividing by zero.
    const double fps =
        fpsDenominator > 0 && fpsNumerator > 0 ? double(fpsNumerator) / fpsDenominator : 30.0;
    // 30000/1001 fps gives 59.94, so 60 frames.
    const int keyInterval = std::max(1, static_cast<int>(std::lround(fps * 2)));
    if (factory == "x264enc") {
        return {"speed-preset=veryfast", "pass=qual", "quantizer=" + std::to_string(kX264Quality),
                "key-int-max=" + std::to_string(keyInterval)};
    }
    if (factory == "openh264enc") {
        // 1920 x 1080 at 30 fps gives 7464960 bit/s.
        const auto bitrate =
            static_cast<int64_t>(double(size.width) * size.height * fps * kOpenH264BitsPerPixel);
        return {"rate-control=bitrate",
                "bitrate=" + std::to_string(std::clamp<int64_t>(bitrate, 200000, 60000000)),
                "gop-size=" + std::to_string(keyInterval), "complexity=medium"};
    }
    return {};
}

std::vector<std::string> AudioEncoderSettings(const std::string& factory) {
    if (factory == "avenc_aac" || factory == "voaacenc" || factory == "fdkaacenc") {
        return {"bitrate=" + std::to_string(kAudioBitRate)};
    }
    return {};
}

std::string VideoStreamCaps(const std::string& factory) {
    return factory == "x264enc" ? "video/x-h264,profile=high" : "video/x-h264";
}
