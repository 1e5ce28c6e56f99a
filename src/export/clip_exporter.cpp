#include "export/clip_exporter.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "export/clip_export_run.h"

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
        // Where the range of `current` begins in the asked range, and where it ends.
        int64_t rangeStart = 0;
        int64_t rangeEnd = 0;
        for (const ClipLeftOut& part : current.leftOut) {
            if (part.fromMs == 0) {
                rangeStart = part.toMs;
            }
            rangeEnd = std::max(rangeEnd, part.toMs);
        }
        rangeEnd = std::max(rangeEnd, rangeStart + current.DurationMs());

        ClipPlan cut;
        const ClipSegment& damaged = current.segments[end->piece];
        cut.segments.assign(current.segments.begin(),
                            current.segments.begin() + static_cast<ptrdiff_t>(end->piece));
        if (end->endMs > damaged.inMs) {
            ClipSegment readable = damaged;
            readable.outMs = std::min(end->endMs, damaged.outMs);
            cut.segments.push_back(readable);
        }
        if (cut.DurationMs() <= 0) {
            return result;  // no readable picture: the run's own sentence
        }
        for (const ClipLeftOut& part : current.leftOut) {
            if (part.fromMs == 0 && rangeStart > 0) {
                cut.leftOut.push_back(part);
            }
        }
        cut.leftOut.push_back({damaged.front, rangeStart + cut.DurationMs(), rangeEnd});
        current = std::move(cut);
    }
}
