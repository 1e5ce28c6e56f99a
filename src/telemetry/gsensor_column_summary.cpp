/*
 * Condenses samples into one run per stretch that shares a pixel column. Rebuild fixes the left
 * edge and scale and feeds the samples through Append, which later samples may then use directly
 * with the same geometry. IsFor tells the owner whether count and geometry still match or a
 * rebuild is due.
 */
#include "telemetry/gsensor_column_summary.h"

#include <algorithm>
#include <cmath>

namespace {

// Coordinates are kept inside this magnitude before they become integers.
constexpr double kCoordinateLimit = 1099511627776.0;  // 2^40

int32_t AxisValue(const GSensorSample& sample, size_t axis) {
    return axis == 0 ? sample.x : (axis == 1 ? sample.y : sample.z);
}

}  // namespace

int64_t GSensorToPixel(double value) {
    // A cast drops the fraction toward zero, as trunc does; NaN and huge values are held in.
    if (value > -kCoordinateLimit && value < kCoordinateLimit) {
        return static_cast<int64_t>(value);
    }
    // NaN fails both comparisons above; without this test it would end up at the upper limit.
    if (std::isnan(value)) {
        return 0;
    }
    return value < 0 ? static_cast<int64_t>(-kCoordinateLimit)
                     : static_cast<int64_t>(kCoordinateLimit);
}

// With a left edge of 10 and 0.5 pixels per ms, a sample at 5 ms gives 12.5 and so column 12.
int64_t CGSensorColumnSummary::Column(int plotLeft, double pxPerMs, int32_t timeMs) {
    return GSensorToPixel(plotLeft + static_cast<double>(static_cast<uint32_t>(timeMs)) * pxPerMs);
}

void CGSensorColumnSummary::Clear() {
    runs_.clear();
    runs_.shrink_to_fit();
    sampleCount_ = 0;
    built_ = false;
}

void CGSensorColumnSummary::Rebuild(const std::vector<GSensorSample>& samples, int plotLeft,
                                    double pxPerMs) {
    runs_.clear();
    sampleCount_ = 0;
    plotLeft_ = plotLeft;
    pxPerMs_ = pxPerMs;
    built_ = true;
    for (const GSensorSample& sample : samples) {
        Append(sample);
    }
}

void CGSensorColumnSummary::Append(const GSensorSample& sample) {
    const int64_t x = Column(plotLeft_, pxPerMs_, sample.timeMs);
    ++sampleCount_;
    // Only the newest run is compared, so when times jump back a column can appear in several
    // runs; the order of the samples is kept.
    if (!runs_.empty() && runs_.back().x == x) {
        Run& run = runs_.back();
        for (size_t axis = 0; axis < 3; ++axis) {
            const int32_t value = AxisValue(sample, axis);
            run.last[axis] = value;
            run.lowest[axis] = std::min(run.lowest[axis], value);
            run.highest[axis] = std::max(run.highest[axis], value);
        }
        return;
    }
    Run run;
    run.x = x;
    for (size_t axis = 0; axis < 3; ++axis) {
        // A run's first sample sets all four values, so the lowest and highest never start from
        // zero.
        run.first[axis] = run.lowest[axis] = run.highest[axis] = run.last[axis] =
            AxisValue(sample, axis);
    }
    runs_.push_back(run);
}

bool CGSensorColumnSummary::IsFor(size_t sampleCount, int plotLeft, double pxPerMs) const {
    // The same columns need the same double: a comparison of the stored value, not a margin.
    return built_ && sampleCount == sampleCount_ && plotLeft == plotLeft_ && pxPerMs == pxPerMs_;
}
