#pragma once

#include <cstdint>

#include "telemetry/telemetry_line_batch.h"

// How far a telemetry scan reads, read by read: the viewer's bounds, shared with the tool
// so that both stop at the same place. Every read that takes a sample counts, whether or
// not the sample held a line, so a track of empty samples cannot keep a scan going. A
// reader that keeps failing is given up after a bounded number of failures.
class CTelemetryScanLimits {
public:
    // Lines and samples without a line (about a day of samples ten times a second).
    static constexpr int kMaxSamples = 1000000;
    static constexpr int kMaxConsecutiveReadFailures = 32;
    static constexpr int kMaxReadFailures = 4096;

    // Results of a read, as the track reader gives them.
    static constexpr int kLine = 0;
    static constexpr int kNoMoreLines = 38;
    static constexpr int kSampleWithoutLine = 39;

    // `samplesLifted`: no bound on the samples (the tool's option); failures still count.
    explicit CTelemetryScanLimits(bool samplesLifted = false) : samplesLifted_(samplesLifted) {}

    // Before each read: false when the scan stops here; Cut() then tells it gave up early.
    bool MayRead();
    // After each read, with its result. True while the scan goes on (false at the end).
    bool Count(int result);
    // The same after a read of many lines and samples.
    bool Count(const CTelemetryReadStep& step);
    // Lines and samples without a line the next read may go past.
    uint64_t Allowance() const;

    bool Cut() const { return cut_; }
    int Lines() const;
    uint64_t Samples() const { return lines_ + samplesWithoutLine_; }

private:
    bool samplesLifted_;
    bool cut_ = false;
    bool ended_ = false;
    uint64_t lines_ = 0;
    uint64_t samplesWithoutLine_ = 0;
    int failuresInARow_ = 0;
    int failures_ = 0;
};
