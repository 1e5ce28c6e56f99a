// Reads every telemetry line of one recording as the viewer's read job does (batches of lines
// from the track reader, counted against the scan's limits; the sample bound lifted, as the
// tool's --all lifts it, so that the whole track is read) and prints how many it got: the
// process whose cost the hostile-file benchmark sets against `cat`.
//   telemetry_read_file FILE
#include <cstdio>

#include "telemetry/telemetry_line_batch.h"
#include "telemetry/telemetry_scan_limits.h"
#include "telemetry/telemetry_track_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: telemetry_read_file FILE\n");
        return 2;
    }
    // As CTelemetryReadJob::kBatchLines, which this program does not link.
    constexpr size_t kBatchLines = 4096;
    CTelemetryTrackReader reader;
    reader.OpenFile(argv[1]);
    CTelemetryScanLimits limits(true);
    CTelemetryLineBatch batch;
    unsigned long long lines = 0, samplesWithoutLine = 0;
    while (limits.MayRead()) {
        const CTelemetryReadStep step =
            reader.ReadLines(&batch, kBatchLines - batch.Count(), limits.Allowance());
        samplesWithoutLine += step.samplesWithoutLine;
        if (!limits.Count(step))
            break;
        if (batch.Count() >= kBatchLines) {
            // The job hands each full batch to the window and starts a new one.
            lines += batch.Count();
            batch = CTelemetryLineBatch();
        }
    }
    lines += batch.Count();
    std::printf("%llu lines, %llu samples without a line\n", lines, samplesWithoutLine);
    return 0;
}
