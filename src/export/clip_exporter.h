#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/clip_telemetry.h"
#include "export/export_encoder.h"
#include "export/export_plan.h"
#include "export/frame_layout.h"

struct ExportOptions {
    std::string outputPath;
    ExportLayout layout = ExportLayout::kRearInset;
    bool overlay = true;
    int speedUnit = ClipTelemetry::kKmh;
    InsetPlacement inset = kViewerInset;
    ExportVideoEncoder encoder = ExportVideoEncoder::kAuto;
    // An existing file under outputPath is replaced only when this is set.
    bool overwrite = false;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;  // one sentence when the export failed
    std::string outputPath;
    int64_t durationMs = 0;  // of the clip as planned
    int64_t frames = 0;      // pictures written
    PictureSize size;
    int fpsNumerator = 0;
    int fpsDenominator = 1;
    bool sound = false;
    int64_t telemetryLines = 0;
    std::string videoEncoder;
    std::string audioEncoder;
    // Where a recording of the range is damaged (it cannot be read, or its pictures end before
    // its length), the clip holds the readable part, cut where the pictures end: these say
    // which recording it was and what of the asked range the clip leaves out (ms from the
    // range's start), and `notice` says it in one sentence. Empty when the clip holds it all.
    std::vector<ClipLeftOut> leftOut;
    std::string notice;
    std::vector<ClipSegment> segments;  // the pieces the clip holds
};

// Progress of a running export: ms of the clip written so far, of `totalMs`. Called on the
// exporting thread.
using ExportProgress = std::function<void(int64_t doneMs, int64_t totalMs)>;

// Writes the clip of `plan` into one MP4 file: H.264 video in the chosen layout with the
// telemetry overlay burnt in, AAC sound where a recording of the range has sound, and the
// range's telemetry lines as the file's own timed-text track with times counted from the
// clip's start, so the file reads like a recording of the card. Each piece is decoded from the
// key frame before its start and cut at the frames of its ends.
//
// Blocks the calling thread until the clip is written, has failed or was cancelled (`cancel`,
// which may be null, is looked at about every 20 ms). The file is written under a hidden name
// beside the target and gets the chosen name only when complete: a failed or cancelled export
// leaves nothing under it.
ExportResult ExportClip(const ClipPlan& plan, const ExportOptions& options,
                        const ExportProgress& progress, const std::atomic<bool>* cancel);
