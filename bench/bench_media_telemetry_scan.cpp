// Opening an hour-long recording and reading all of its telemetry, against a bare demux pass
// of the same file (every stream of the demuxer into a sink that keeps no time).
#include <benchmark/benchmark.h>

#include "bench_media_common.h"
#include "controls/vrk_viewer.h"
#include "playback/channel_graph.h"

namespace {

const std::string& HourRecording() {
    static const std::string path = BenchRecording("hour_320x180.mp4", 60, 320, 180, 1);
    return path;
}

std::string DemuxDescription(const std::string& path) {
    // qtdemux exposes video_0, audio_0 and subtitle_0; each goes to a sink of its own.
    return "filesrc location=\"" + path +
           "\" ! qtdemux name=d d.video_0 ! queue ! fakesink sync=false d.audio_0 ! queue ! "
           "fakesink sync=false "
           "d.subtitle_0 ! queue ! fakesink sync=false";
}

double BareDemuxSeconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    RunPipelineToEnd(DemuxDescription(path));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenAndReadAllTelemetry(benchmark::State& state) {
    const std::string& path = HourRecording();
    if (path.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    BenchApplication();
    static const double reference = BareDemuxSeconds(path);  // the same file, in this run
    CVrkViewer window;
    window.resize(320, 180);
    int64_t lines = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CChannelGraph graph;
        graph.BindWindows(1, &window, nullptr);
        if (!graph.Load(QString::fromStdString(path))) {
            state.SkipWithError("load failed");
            return;
        }
        char buffer[1024];
        lines = 0;
        for (;;) {
            int size = sizeof buffer, timeMs = 0;
            const int result = graph.ReadTelemetryLine(buffer, &size, &timeMs);
            if (result == 38 || result == 1)
                break;
            lines += result == 0 ? 1 : 0;
        }
        graph.Release();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["lines"] = double(lines);
    state.counters["demux_pass_s"] = reference;
    state.counters["ratio_to_demux"] = total / double(state.iterations()) / reference;
}
BENCHMARK(BM_OpenAndReadAllTelemetry)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareDemuxPass(benchmark::State& state) {
    const std::string& path = HourRecording();
    if (path.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(RunPipelineToEnd(DemuxDescription(path)));
}
BENCHMARK(BM_BareDemuxPass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
