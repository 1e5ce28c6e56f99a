// Opening an hour-long recording and reading all of its telemetry, against a bare demux pass
// of the same file (every stream of the demuxer into a sink that keeps no time). And how long
// the window stands still at most while a player takes in the most telemetry a scan accepts.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/player_displays.h"
#include "bench_media_common.h"
#include "controls/vrk_viewer.h"
#include "playback/channel_graph.h"
#include "playback/vrk_player.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/speed_ctrl.h"
#include "telemetry/t810_parser.h"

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

// Lines a card may hold, as fast as a reader can give them: the window's own work is all
// that is measured. 0: G-sensor samples; 1: GPS fixes, each a second after the one before;
// 2: samples without a line.
int HostileLine(int kind, int call, char* buffer, int* timeMs) {
    *timeMs = call * 100;
    if (kind == 2)
        return 39;
    if (kind == 0) {
        std::snprintf(buffer, 64, "[  +0.%02d  -0.98  +0.03", call % 100);
    } else {
        const int s = call % 60, m = call / 60 % 60, h = call / 3600 % 24,
                  d = 1 + call / 86400 % 28;
        std::snprintf(buffer, 128,
                      "G$GPRMC,%02d%02d%02d,A,3723.2475,N,12158.3416,W,%d.0,90.0,%02d0626", h, m, s,
                      call % 90, d);
    }
    return 0;
}

void BM_WindowStallWhileTelemetryArrives(benchmark::State& state) {
    const std::string& path = HourRecording();
    if (path.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    BenchApplication();
    QWidget owner;
    owner.resize(640, 360);
    auto* player = new CVrkPlayer(&owner);
    player->setGeometry(0, 0, 320, 180);
    player->SetSeparateGraphs(false);
    player->AddViewer(QStringLiteral("front"), QRect(0, 0, 320, 180), true);
    CT810Parser parser;
    auto* graph = new CGSensorGraph(&owner);
    graph->setGeometry(320, 0, 320, 180);
    auto* speed = new CSpeedCtrl(&owner);
    auto* map = new CMapCtrl(&owner);
    AttachDisplays(player, &parser, graph, map, speed);
    owner.show();
    const int kind = int(state.range(0));
    double longest = 0, open = 0, read = 0;
    for (auto _ : state) {
        auto calls = std::make_shared<int>(0);
        player->SetTelemetryLineReader([kind, calls](char* buffer, int*, int* timeMs) {
            if (*calls >= CVrkPlayer::kMaxTelemetrySamples)
                return 38;
            return HostileLine(kind, (*calls)++, buffer, timeMs);
        });
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.start();
        });
        tick.start(1);
        QElapsedTimer clock;
        clock.start();
        if (player->Open(QString::fromStdString(path), QString(), nullptr) <= 0) {
            state.SkipWithError("open failed");
            return;
        }
        // The open's own work (the media graph) is measured apart from the read after it.
        open += clock.nsecsElapsed() / 1e6;
        sinceTick.start();
        while (player->IsReadingTelemetry())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        read += clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, stall);
        player->Stop();
    }
    const double n = double(state.iterations());
    state.counters["longest_stall_ms"] = longest;
    state.counters["open_ms"] = open / n;
    state.counters["read_ms"] = read / n;
    state.counters["samples"] = CVrkPlayer::kMaxTelemetrySamples;
}
BENCHMARK(BM_WindowStallWhileTelemetryArrives)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
