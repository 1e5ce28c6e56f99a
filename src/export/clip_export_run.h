#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/clip_encode_pipeline.h"
#include "export/clip_exporter.h"
#include "export/clip_form.h"
#include "export/clip_scratch_file.h"
#include "export/clip_target_check.h"
#include "export/clip_telemetry.h"
#include "export/export_plan.h"
#include "export/overlay_painter.h"
#include "export/piece_pipeline.h"
#include "export/piece_sources.h"

// One attempt at writing the clip of a plan into its file: it probes the pieces' recordings,
// chooses the clip's form, starts the encoding pipeline, plays the pieces into it one after the
// other, and checks and places the file. It fails at the first fault with one sentence, and
// says where the readable part ends when a damaged recording was the fault.
class ClipExportRun {
public:
    ClipExportRun(const ClipPlan& plan, const ExportOptions& options,
                  const ExportProgress& progress, const std::atomic<bool>* cancel)
        : plan_(plan), options_(options), progress_(progress), cancel_(cancel) {}

    ExportResult Run();

    // Where the readable part of the clip ends, when the run failed by a damaged recording:
    // piece `piece` holds pictures only up to `endMs` (ms of its recording; at or before its
    // start: none of it is readable).
    struct PicturesEnd {
        size_t piece = 0;
        int64_t endMs = 0;
    };
    const std::optional<PicturesEnd>& ReadableEnd() const { return readableEnd_; }

private:
    enum class Wait { kDone, kFailed, kCancelled };

    bool Fail(const std::string& text) {
        if (result_.error.empty()) {
            result_.error = text;
        }
        return false;
    }
    bool CheckTarget() {
        const std::string refused = CheckClipTarget(options_.outputPath, options_.overwrite, plan_);
        return refused.empty() || Fail(refused);
    }
    bool ProbePieces();
    bool ChooseForm();
    bool CreateScratchFile() {
        const std::string failed = scratch_.Create(options_.outputPath);
        return failed.empty() || Fail(failed);
    }
    bool BuildEncoder();
    bool RunPiece(size_t index, int64_t baseNs);
    bool PlayPiece(size_t index, PiecePipeline& piece);
    bool BuildPiece(size_t index, int64_t baseNs, PiecePipeline* piece);
    bool Finish();
    // Marks the written file and reads it back, failing with what is missing unless it holds
    // the clip as it was made.
    bool MarkAndCheckOutput();
    // Runs the loop until `done` says so, the export fails or is cancelled. `bus` is the piece's
    // bus (null: only the encoder's); `asyncDone` / `eos` record those messages on it.
    Wait Pump(GstBus* bus, bool* asyncDone, bool* eos, const std::function<bool()>& done,
              int timeoutMs);
    void ReportProgress();
    // False (with the sentence) once a stream of the playing piece has ended before the range.
    bool PieceCanGoOn(const PieceContext& piece);

    const ClipPlan& plan_;
    const ExportOptions& options_;
    const ExportProgress& progress_;
    const std::atomic<bool>* cancel_;
    ExportResult result_;

    std::vector<std::unique_ptr<PieceSources>> pieces_;
    ClipForm form_;
    std::unique_ptr<COverlayPainter> painter_;
    std::vector<TelemetryLine> lines_;

    ClipScratchFile scratch_;
    std::string playingFile_;  // the recording of the piece being played
    const PieceContext* playingPiece_ = nullptr;
    const PieceContext* prerollingPiece_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> queueFullSince_;
    int64_t expectedFrames_ = 0;
    int64_t pictureTailShortNs_ = 0;  // of the last piece played
    int64_t soundTailShortNs_ = 0;
    size_t playingIndex_ = 0;
    std::optional<PicturesEnd> readableEnd_;
    ClipEncodePipeline encoder_;
    int64_t reportedMs_ = -1;
};
