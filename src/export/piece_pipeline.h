#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/bin_builder.h"
#include "export/clip_encode_pipeline.h"
#include "export/composed_picture_overlay.h"
#include "export/export_plan.h"
#include "export/frame_layout.h"
#include "export/overlay_painter.h"
#include "export/piece_sources.h"
#include "playback/gst_support.h"
#include "playback/recording_source.h"

// What the streaming threads of one piece need: the cut and where it goes in the clip, and how
// far its streams have come.
struct PieceContext {
    ClipEncoderInputs* encoder = nullptr;  // where the pictures and sound go
    int64_t inNs = 0;
    int64_t outNs = 0;
    int64_t baseNs = 0;
    int64_t frameNs = 0;
    int audioRate = 48000;
    int audioFrameBytes = 4;
    int64_t lastVideoNs = -1;  // video thread only
    // How far in the recording (stream time) the pictures and the sound handed on reach, and
    // whether their streams have ended: a stream that ends before the range does has nothing
    // more to give, and the piece cannot go on.
    std::atomic<int64_t> videoEndNs{-1};
    std::atomic<int64_t> soundEndNs{-1};
    std::atomic<bool> videoEnded{false};
    std::atomic<bool> soundEnded{false};
    // A queue in front of a decoder is full while the piece prerolls: one stream of the
    // recording lies seconds apart from the others (a damaged time table), and the pipeline
    // waits for data that the demuxer cannot give before the full queue drains.
    std::atomic<bool> queueFull{false};
    bool toRecordingEnd = false;  // the range runs to the end of the recording
};

// What one piece of the clip is made of, and where it goes.
struct PieceSetup {
    const ClipSegment* segment = nullptr;
    const PieceSources* sources = nullptr;
    const FrameLayout* frame = nullptr;
    ClipEncoding encoding;
    COverlayPainter* painter = nullptr;  // null: no overlay
    int speedUnit = 0;
    int64_t baseNs = 0;  // where the piece starts in the clip
};

// One piece of the clip being decoded: its recordings' sources, the decoders, the compositor
// and the overlay, handing the pictures and sound of [in, out) at their times in the clip to
// the encoding pipeline. Torn down pipeline first, then what its streaming threads use.
class PiecePipeline {
public:
    PiecePipeline() = default;
    ~PiecePipeline() { Teardown(); }
    PiecePipeline(const PiecePipeline&) = delete;
    PiecePipeline& operator=(const PiecePipeline&) = delete;

    // Builds the pipeline of `setup`, handing on into `inputs`. Empty when it was built;
    // otherwise the sentence.
    std::string Build(const PieceSetup& setup, ClipEncoderInputs* inputs);
    bool Pause();
    bool Play();
    // From the key frame before the start, decoded and cut at the frames of the range's ends.
    // False when the piece cannot be sought.
    bool SeekToRange(int64_t inMs, int64_t outMs);
    GstBus* Bus() const { return bus_.get(); }
    PieceContext& Context() { return context_; }
    const PieceContext& Context() const { return context_; }
    void Teardown();

private:
    void AddSoundBranch(BinBuilder& b, GstPad* source, bool aac, const ClipEncoding& encoding,
                        GstElement* sink);

    GstElementRef pipeline_;
    GstBusRef bus_;
    std::unique_ptr<CRecordingSource> front_;
    std::unique_ptr<CRecordingSource> rear_;
    GstElementRef videoSink_;
    GstElementRef audioSink_;
    std::unique_ptr<ComposedPictureOverlay> overlay_;
    std::vector<GstSignalConnection> queueSignals_;
    std::vector<GstElement*> inputQueues_;  // while it is built, the bin's
    PieceContext context_;
};
