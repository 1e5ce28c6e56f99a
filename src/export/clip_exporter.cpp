#include "export/clip_exporter.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "export/clip_export_run.h"

namespace {

// `plan` cut where the readable part of its piece `piece` ends, at `endMs` of its recording
// (at or before the piece's start: before the piece), the part left out added to the plan's;
// none when nothing readable is left.
std::optional<ClipPlan> ReadablePartOf(const ClipPlan& plan, size_t piece, int64_t endMs) {
    // Where the range of `plan` begins in the asked range, and where it ends.
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    for (const ClipLeftOut& part : plan.leftOut) {
        if (part.fromMs == 0) {
            rangeStart = part.toMs;
        }
        rangeEnd = std::max(rangeEnd, part.toMs);
    }
    rangeEnd = std::max(rangeEnd, rangeStart + plan.DurationMs());

    ClipPlan cut;
    const ClipSegment& damaged = plan.segments[piece];
    cut.segments.assign(plan.segments.begin(),
                        plan.segments.begin() + static_cast<ptrdiff_t>(piece));
    if (endMs > damaged.inMs) {
        ClipSegment readable = damaged;
        readable.outMs = std::min(endMs, damaged.outMs);
        cut.segments.push_back(readable);
    }
    if (cut.DurationMs() <= 0) {
        return std::nullopt;
    }
    for (const ClipLeftOut& part : plan.leftOut) {
        if (part.fromMs == 0 && rangeStart > 0) {
            cut.leftOut.push_back(part);
        }
    }
    cut.leftOut.push_back({damaged.front, rangeStart + cut.DurationMs(), rangeEnd});
    return cut;
}

}  // namespace

ExportResult ExportClip(const ClipPlan& plan, const ExportOptions& options,
                        const ExportProgress& progress, const std::atomic<bool>* cancel) {
    // A damaged recording is found on the way (it cannot be read, or its pictures end before
    // its length): the clip is then made again of the readable part, cut where the pictures
    // end. Each time the plan gets shorter, so this ends.
    ClipPlan current = plan;
    for (;;) {
        ClipExportRun run(current, options, progress, cancel);
        ExportResult result = run.Run();
        const std::optional<ClipExportRun::PicturesEnd>& end = run.ReadableEnd();
        if (result.ok || result.cancelled || !end || end->piece >= current.segments.size()) {
            if (result.ok) {
                result.segments = current.segments;
                result.leftOut = current.leftOut;
                result.notice = LeftOutSentence(current.leftOut);
            }
            return result;
        }
        std::optional<ClipPlan> readable = ReadablePartOf(current, end->piece, end->endMs);
        if (!readable) {
            return result;  // no readable picture: the run's own sentence
        }
        current = std::move(*readable);
    }
}
