#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "telemetry/gsensor_sample.h"

// A pixel coordinate from a double: the fraction dropped toward zero, NaN as 0 and huge values
// held at ±2^40, so that every sample converts safely whatever it holds.
int64_t GSensorToPixel(double value);

// The samples of the G-sensor graph as runs of consecutive samples that fall into one pixel
// column: per run and axis the first, lowest, highest and last value. The graph's curves are
// drawn from the runs, which an hour's recording of a few million samples turns into a few
// hundred, so a paint costs the width of the graph and not the length of the recording. A run
// is kept in values, not pixels, so the vertical scale may change without building it again;
// the columns depend on the plot's left edge and its pixels per millisecond.
class CGSensorColumnSummary {
public:
    struct Run {
        int64_t x = 0;  // the column
        std::array<int32_t, 3> first{};
        std::array<int32_t, 3> lowest{};
        std::array<int32_t, 3> highest{};
        std::array<int32_t, 3> last{};
    };

    // The column of a sample's time (read as an unsigned number).
    static int64_t Column(int plotLeft, double pxPerMs, int32_t timeMs);

    void Clear();
    // Summarises `samples` anew for these columns.
    void Rebuild(const std::vector<GSensorSample>& samples, int plotLeft, double pxPerMs);
    // Takes one more sample, appended after those summarised.
    void Append(const GSensorSample& sample);
    // Whether the runs hold exactly `sampleCount` samples in these columns.
    bool IsFor(size_t sampleCount, int plotLeft, double pxPerMs) const;

    const std::vector<Run>& Runs() const { return runs_; }
    size_t SampleCount() const { return sampleCount_; }

private:
    std::vector<Run> runs_;
    size_t sampleCount_ = 0;
    int plotLeft_ = 0;
    double pxPerMs_ = 0;
    bool built_ = false;
};
