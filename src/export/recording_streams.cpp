/*
 * Turns a probed stream's caps into the size, frame rate and decoder the export uses, and finds
 * streams by output name. An empty result means the picture cannot be exported.
 */
#include "export/recording_streams.h"

std::optional<VideoFormat> VideoFormatOf(const RecordingStream& stream) {
    GstCaps* caps = stream.caps.get();
    // Empty caps have no structure 0 to read.
    if (caps == nullptr || gst_caps_get_size(caps) == 0) {
        return std::nullopt;
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    VideoFormat format;
    const char* media = gst_structure_get_name(s);
    if (g_str_equal(media, "video/x-h264")) {
        format.decoder = "avdec_h264";
    } else if (g_str_equal(media, "video/x-h265")) {
        format.decoder = "avdec_h265";
    } else {
        return std::nullopt;
    }
    gst_structure_get_int(s, "width", &format.size.width);
    gst_structure_get_int(s, "height", &format.size.height);
    // A missing, zero or negative rate does not reject the stream: it becomes 0/1, while
    // 30000/1001 is kept as it is.
    if (!gst_structure_get_fraction(s, "framerate", &format.fpsNumerator, &format.fpsDenominator) ||
        format.fpsNumerator <= 0 || format.fpsDenominator <= 0) {
        format.fpsNumerator = 0;
        format.fpsDenominator = 1;
    }
    if (format.size.Empty()) {
        return std::nullopt;
    }
    return format;
}

const RecordingStream* StreamNamed(const RecordingLayout& layout, const std::string& output) {
    // The result points into the layout, so it lasts only as long as the layout's streams stay
    // unchanged.
    for (const RecordingStream& stream : layout.streams) {
        if (stream.output == output) {
            return &stream;
        }
    }
    return nullptr;
}
