/*
 * Adds up what the reads yielded and decides from the totals whether another may follow. MayRead
 * comes before a read and Count after it, so the limits are judged on finished reads. Once ended_
 * is set, nothing here clears it.
 */
#include "telemetry/telemetry_scan_limits.h"

#include <algorithm>
#include <climits>

bool CTelemetryScanLimits::MayRead() {
    // A scan that Count has ended returns before the limits are tested, so cut_ stays false even
    // at exactly kMaxSamples.
    if (ended_) {
        return false;
    }
    if ((!samplesLifted_ && Samples() >= uint64_t(kMaxSamples)) ||
        failuresInARow_ >= kMaxConsecutiveReadFailures || failures_ >= kMaxReadFailures) {
        cut_ = true;
        ended_ = true;
        return false;
    }
    return true;
}

bool CTelemetryScanLimits::Count(int result) {
    CTelemetryReadStep step;
    switch (result) {
        case kNoMoreLines:
            step.ended = true;
            break;
        case kLine:
            step.lines = 1;
            break;
        case kSampleWithoutLine:
            step.samplesWithoutLine = 1;
            break;
        default:
            step.failedReads = 1;
            break;
    }
    return Count(step);
}

bool CTelemetryScanLimits::Count(const CTelemetryReadStep& step) {
    lines_ += step.lines;
    samplesWithoutLine_ += step.samplesWithoutLine;
    // The streak is reset before this step's failures are added: 5 lines with 3 failures leave it
    // at 3.
    if (step.lines > 0 || step.samplesWithoutLine > 0) {
        failuresInARow_ = 0;
    }
    // MayRead stops the scan long before these could overflow.
    const int failed = static_cast<int>(std::min<uint64_t>(step.failedReads, kMaxReadFailures));
    failuresInARow_ += failed;
    failures_ += failed;
    if (step.ended) {
        ended_ = true;
        return false;
    }
    return true;
}

uint64_t CTelemetryScanLimits::Allowance() const {
    if (samplesLifted_) {
        return UINT64_MAX;
    }
    // Count does not cap the totals, so comparing first keeps the unsigned subtraction from
    // wrapping: 1000005 samples give 0.
    return Samples() < uint64_t(kMaxSamples) ? uint64_t(kMaxSamples) - Samples() : 0;
}

int CTelemetryScanLimits::Lines() const {
    return static_cast<int>(std::min<uint64_t>(lines_, INT_MAX));
}
