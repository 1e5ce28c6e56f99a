#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "export/clip_telemetry.h"
#include "export/frame_layout.h"
#include "playback/gst_support.h"

// What a clip is encoded as: its pictures' form and the encoders, and its sound's form.
struct ClipEncoding {
    PictureSize size;
    int fpsNumerator = 0;  // none chosen yet
    int fpsDenominator = 1;
    std::string videoEncoder;
    bool sound = false;
    std::string audioEncoder;  // with sound
    int audioRate = 48000;
    int audioChannels = 1;
};

// Where the pieces hand their pictures and sound to the encoding pipeline (interleaved F32
// samples at the clip's rate), and how far the clip has been written.
struct ClipEncoderInputs {
    GstElementRef video;  // appsrc
    GstElementRef audio;  // appsrc, empty without sound
    std::atomic<int64_t> writtenNs{0};
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> soundSamples{0};  // sound samples handed to the encoder
};

// The one pipeline that encodes the whole clip into its MP4 file: H.264 pictures and AAC sound
// as the pieces hand them on, and the telemetry lines as a timed-text track. Its inputs hold
// only a few pictures and seconds of sound, so the pieces wait for it instead of filling memory.
class ClipEncodePipeline {
public:
    ClipEncodePipeline() = default;
    ~ClipEncodePipeline() { Teardown(); }
    ClipEncodePipeline(const ClipEncodePipeline&) = delete;
    ClipEncodePipeline& operator=(const ClipEncodePipeline&) = delete;

    // Builds the pipeline writing `path` (the muxer's index scratch in `indexPath`), queues
    // `lines` (times in ms of the clip, each lasting until the next, the last until `clipMs`)
    // and starts it. Empty when it runs; otherwise the sentence.
    std::string Start(const ClipEncoding& encoding, const std::string& path,
                      const std::string& indexPath, const std::vector<TelemetryLine>& lines,
                      int64_t clipMs);
    ClipEncoderInputs& Inputs() { return inputs_; }
    const ClipEncoderInputs& Inputs() const { return inputs_; }
    // Its errors, and its end of stream once every input has ended.
    GstBus* Bus() const { return bus_.get(); }
    // Ends the pictures and the sound: the file is complete once the bus says end of stream.
    void EndInputs();
    // Stops the pipeline, which lets go a piece's streaming thread that waits on an input.
    void Teardown();

private:
    GstElementRef pipeline_;
    GstBusRef bus_;
    GstElementRef text_;  // appsrc of the telemetry lines, empty without lines
    ClipEncoderInputs inputs_;
};
