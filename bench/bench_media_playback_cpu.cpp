// CPU time of playing a two-channel 1080p30 recording into two viewer windows, against
// decoding the same two video streams and the sound into sinks that keep no time.
// TARK_BENCH_PLAY_SECONDS shortens the playing time (default 60).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_media_common.h"
#include "controls/vrk_viewer.h"
#include "playback/channel_graph.h"

namespace {

const std::string& TwoChannelRecording() {
    static const std::string path =
        BenchRecording("minute_1080p_two_channels.mp4", 1, 1920, 1080, 2);
    return path;
}

int PlaySeconds() {
    const char* text = std::getenv("TARK_BENCH_PLAY_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return seconds > 0 && seconds <= 60 ? seconds : 60;
}

double DecodeCpuSeconds(const std::string& path, int seconds) {
    // The same streams and decoders as the graph, the pictures dropped after decoding.
    const double before = ProcessCpuSeconds();
    RunPipelineToEnd("filesrc location=\"" + path +
                     "\" ! qtdemux name=d "
                     "d.video_0 ! queue ! avdec_h264 ! fakesink sync=false "
                     "d.video_1 ! queue ! avdec_h264 ! fakesink sync=false "
                     "d.audio_0 ! queue ! avdec_aac ! fakesink sync=false d.subtitle_0 ! queue ! "
                     "fakesink sync=false");
    const double all = ProcessCpuSeconds() - before;
    // The recording is one minute long; a shorter play is compared with its share.
    return all * seconds / 60.0;
}

void BM_PlayTwoChannelsIntoViewers(benchmark::State& state) {
    const std::string& path = TwoChannelRecording();
    if (path.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    BenchApplication();
    const int seconds = PlaySeconds();
    const double reference = DecodeCpuSeconds(path, seconds);
    CVrkViewer front, rear;
    front.resize(640, 360);
    rear.resize(640, 360);
    front.show();
    rear.show();
    double cpu = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        CChannelGraph graph;
        graph.BindWindows(2, &front, &rear);
        if (!graph.Load(QString::fromStdString(path)) || !graph.Run()) {
            state.SkipWithError("cannot play");
            return;
        }
        const double before = ProcessCpuSeconds();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        cpu = ProcessCpuSeconds() - before;
        shown = graph.GetPosition();
        graph.Release();
    }
    state.counters["play_cpu_s"] = cpu;
    state.counters["decode_cpu_s"] = reference;
    state.counters["ratio_to_decode"] = cpu / reference;
    state.counters["position_ms"] = double(shown);
}
BENCHMARK(BM_PlayTwoChannelsIntoViewers)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
