/*
 * Decides when a scan has to stop: MayRead checks the bounds on samples and failures before a
 * read, and Count books its result.
 */
#include "playback/telemetry_scan_limits.h"

bool CTelemetryScanLimits::MayRead() {
    if (ended_) {
        return false;
    }
    if ((!samplesLifted_ && Samples() >= kMaxSamples) ||
        failuresInARow_ >= kMaxConsecutiveReadFailures || failures_ >= kMaxReadFailures) {
        // Only a bound sets cut_; a reader that runs out just sets ended_.
        cut_ = true;
        ended_ = true;
        return false;
    }
    return true;
}

bool CTelemetryScanLimits::Count(int result) {
    switch (result) {
        case kNoMoreLines:
            ended_ = true;
            return false;
        case kLine:
            failuresInARow_ = 0;
            ++lines_;
            return true;
        case kSampleWithoutLine:
            failuresInARow_ = 0;
            ++samplesWithoutLine_;
            return true;
        default:
            ++failuresInARow_;
            ++failures_;
            return true;
    }
}
