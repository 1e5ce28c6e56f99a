/*
 * Settles a clip's geometry, frame rate, sound format and encoders from the formats of the pieces'
 * streams. The steps build on each other: the rear format decides whether the layout is possible,
 * the layout gives the output size, and the encoders are looked up last. The first obstacle ends
 * the choice with its sentence.
 */
#include "export/clip_form.h"

#include <gst/gst.h>

#include <algorithm>
#include <optional>

#include "export/export_encoder.h"
#include "export/recording_streams.h"

std::string ChooseClipForm(const std::vector<std::unique_ptr<PieceSources>>& pieces,
                           const ExportOptions& options, ClipForm* form) {
    FrameLayout& frame = form->frame;
    ClipEncoding& encoding = form->encoding;
    const VideoFormat front = *VideoFormatOf(*pieces.front()->frontVideo);
    // The first piece with a rear video speaks for the whole clip: the search stops there, and
    // later rear formats are not compared.
    std::optional<VideoFormat> rear;
    for (const auto& piece : pieces) {
        if (piece->rearVideo != nullptr) {
            rear = VideoFormatOf(*piece->rearVideo);
            break;
        }
    }
    if (LayoutNeedsRear(options.layout) && !rear) {
        return "No recording of the range has a rear channel.";
    }
    frame = ComputeFrameLayout(options.layout, front.size, rear ? rear->size : PictureSize{},
                               options.inset);
    if (frame.output.Empty()) {
        return "The pictures of the range have no size.";
    }
    encoding.size = frame.output;
    const VideoFormat& shown = options.layout == ExportLayout::kRear ? *rear : front;
    // Both tests look at the numerator, so the two parts come from one source: a numerator of 0
    // gives 30/1, never 30 over the stream's own denominator.
    encoding.fpsNumerator = shown.fpsNumerator > 0 ? shown.fpsNumerator : 30;
    encoding.fpsDenominator = shown.fpsNumerator > 0 ? shown.fpsDenominator : 1;
    form->overlayArea = frame.front ? *frame.front : *frame.rear;

    for (const auto& piece : pieces) {
        if (!piece->sound) {
            continue;
        }
        // Set before the caps are looked at: without usable caps the clip still has sound, at the
        // rate and channels `encoding` already holds.
        encoding.sound = true;
        const RecordingStream* audio = StreamNamed(piece->front, "Audio 1");
        if (audio != nullptr && audio->caps && gst_caps_get_size(audio->caps.get()) > 0) {
            const GstStructure* s = gst_caps_get_structure(audio->caps.get(), 0);
            int rate = 0, channels = 0;
            if (gst_structure_get_int(s, "rate", &rate) && rate >= 8000 && rate <= 192000) {
                encoding.audioRate = rate;
            }
            if (gst_structure_get_int(s, "channels", &channels)) {
                // Six channels become 2, and 0 becomes 1.
                encoding.audioChannels = std::clamp(channels, 1, 2);
            }
        }
        break;
    }

    encoding.videoEncoder = VideoEncoderFactory(options.encoder);
    if (encoding.videoEncoder.empty()) {
        return options.encoder == ExportVideoEncoder::kOpenH264
                   ? "The H.264 encoder openh264enc (gstreamer1.0-plugins-bad) is not installed."
                   : "No H.264 encoder is installed (x264enc of gstreamer1.0-plugins-ugly, or "
                     "openh264enc).";
    }
    // A silent clip is not refused for want of an AAC encoder.
    if (encoding.sound) {
        encoding.audioEncoder = AudioEncoderFactory();
        if (encoding.audioEncoder.empty()) {
            return "No AAC encoder is installed (avenc_aac of gstreamer1.0-libav).";
        }
    }
    return {};
}
