// Telemetry lines parsed per second, over the mix a recording carries: G-sensor samples at
// 10 Hz, one GPS sentence and one date-time record per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "telemetry/t810_parser.h"

namespace {

struct Line {
    // Milliseconds from the start of the recording, running from 0 to 599900 here.
    int32_t timeMs;
    std::string text;
};

// Ten minutes of telemetry, the length of a long recording.
std::vector<Line> MakeRecording() {
    std::vector<Line> lines;
    char text[160];
    for (int second = 0; second < 600; ++second) {
        for (int tenth = 0; tenth < 10; ++tenth) {
            const double t = second + tenth / 10.0;
            std::snprintf(text, sizeof text, "[G]%+5.2f Y:%+5.2f Z:%+5.2f", 0.3 * std::sin(t),
                          -0.5 + 0.05 * std::cos(3 * t), 0.2 * std::sin(0.7 * t));
            // The line keeps its own copy of the text, so the one buffer can serve every record.
            lines.push_back({second * 1000 + tenth * 100, text});
        }
        const int hh = 8 + second / 3600, mm = (second / 60) % 60, ss = second % 60;
        std::snprintf(text, sizeof text,
                      "G$GPRMC,%02d%02d%02d.00,A,3733.%04d,N,12658.%04d,E,%.2f,%.2f,140326,,,A*5C",
                      hh, mm, ss, 1000 + second, 2000 + second * 2, 20 + 5 * std::sin(second),
                      std::fmod(second * 1.5, 360.0));
        // One millisecond past the second, and two for the date-time record, so second 3 gives
        // 3001 and 3002, apart from the samples at 3000 and 3100.
        lines.push_back({second * 1000 + 1, text});
        // The sentence above carries UTC and this record local time, hence nine hours more; 1.852
        // turns knots into km/h. Second 0 gives 170000 and 20 knots, written as 037.04.
        std::snprintf(text, sizeof text, "P$140326,%02d%02d%02d,%06.2f", hh + 9, mm, ss,
                      (20 + 5 * std::sin(second)) * 1.852);
        lines.push_back({second * 1000 + 2, text});
    }
    return lines;
}

void BM_TelemetryLines(benchmark::State& state) {
    // Matches the nine hours between the two clocks in the made-up records, whatever zone the
    // machine is set to.
    setenv("TZ", "KST-9", 1);
    tzset();
    const std::vector<Line> lines = MakeRecording();
    CT810Parser parser;
    int64_t taken = 0;
    for (auto _ : state) {
        for (const Line& line : lines) {
            taken += parser.ParseLine(line.timeMs, line.text);
        }
        benchmark::DoNotOptimize(taken);
    }
    // Each pass parses 600 * 12 = 7200 lines.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
    state.SetLabel("telemetry lines parsed per second");
}
BENCHMARK(BM_TelemetryLines)->Unit(benchmark::kMillisecond);

}  // namespace
