// The main window with the built default skin, its player, displays and both maps:
// - the handling of one position report (every display moved, the clock once a second);
// - the CPU time of playing the demo card's two-channel recording (front and rear files) in the
//   window, against decoding the same streams into sinks that keep no time.
// The card is written once into the build tree. TARK_BENCH_PLAY_SECONDS shortens the playing
// time (default: the whole recording). The web engine's own processes are not counted.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "bench_media_common.h"
#include "bench_viewer_support.h"
#include "controls/edit_ex.h"
#include "controls/skin_list_ctrl.h"
#include "controls/vrk_viewer.h"
#include "demo_card.h"
#include "password/auth_dlg.h"
#include "password/password_hash.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "playback/channel_graph.h"
#include "playback/vrk_player.h"
#include "skin/control_kind_table.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/web_engine_setup.h"
#include "trip_view/trip_view.h"

namespace {

constexpr int kCardRecordingMs = 20000;

// The demo card of the benchmarks, written once: 640 x 360, 30 frames a second.
const std::string& BenchCard() {
    static const std::string root = [] {
        const std::filesystem::path dir =
            std::filesystem::path(TARK_BENCH_DATA_DIR) / "main_window_card";
        DemoCardSpec spec;
        spec.root = dir.string();
        spec.recordingMs = kCardRecordingMs;
        spec.width = 640;
        spec.height = 360;
        spec.fps = 30;
        if (std::filesystem::exists(dir / kDemoCardStamp)) {
            return spec.root;
        }
        std::fprintf(stderr, "writing the demo card %s ...\n", spec.root.c_str());
        DemoCardResult result;
        std::string error;
        if (!WriteDemoCard(spec, &result, &error)) {
            std::fprintf(stderr, "cannot write the demo card: %s\n", error.c_str());
            return std::string();
        }
        return spec.root;
    }();
    return root;
}

QString CardFront() {
    return QString::fromStdString(BenchCard()) +
           QStringLiteral("/RECORD/NORMAL/20260314_083000_F.mp4");
}

// The recording after the first one in the same drive.
QString CardSecondFront() {
    return QString::fromStdString(BenchCard()) +
           QStringLiteral("/RECORD/NORMAL/20260314_083020_F.mp4");
}

QString CardRear() {
    return QString::fromStdString(BenchCard()) +
           QStringLiteral("/RECORD/NORMAL/20260314_083000_R.mp4");
}

struct BenchWindow {
    std::unique_ptr<BenchProgram> program;
    std::unique_ptr<CTARK810Dlg> window;
};

// The started window, shown, with the card's first two-channel recording in its list.
BenchWindow StartWindow() {
    static const bool started = [] {
        // The web engine's set-up counts only before the application object exists.
        PrepareWebEngine();
        BenchApplication();
        CTARK810App::RegisterControlKinds();
        SetPasswordHashCost(PasswordHashCost::MinimumForTests);
        CMapCtrl::SetConnectionProbe([] { return true; });
        return true;
    }();
    (void)started;
    BenchWindow bench;
    bench.program = std::make_unique<BenchProgram>();
    if (!bench.program->Ok() || BenchCard().empty()) {
        return bench;
    }
    auto window = std::make_unique<CTARK810Dlg>(bench.program->Executable());
    AnswerPasswordWindows();
    window->InitDialog();
    if (!window->Ready() || window->Player() == nullptr) {
        return bench;
    }
    window->Recordings().clear();
    window->Recordings().push_back(CardFront());
    window->FillRecordingList();
    window->show();
    bench.window = std::move(window);
    return bench;
}

void Spin(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void BM_PositionReport(benchmark::State& state) {
    BenchWindow bench = StartWindow();
    if (!bench.window) {
        state.SkipWithError("the window did not start");
        return;
    }
    CTARK810Dlg& window = *bench.window;
    window.OnListDoubleClick(0, 0);
    window.OnPause();
    Spin(2000);  // the maps' pages
    const int duration = static_cast<int>(window.Player()->GetDuration());
    int position = 0;
    for (auto _ : state) {
        // The reports of normal playback: 100 ms apart, a new second on every tenth.
        position = (position + 100) % duration;
        SendMessage(&window, CTARK810Dlg::kPlayerPosition, 0, position);
    }
    state.SetItemsProcessed(state.iterations());
    window.OnStop();
}
BENCHMARK(BM_PositionReport)->Unit(benchmark::kMicrosecond);

int PlayMs() {
    const char* text = std::getenv("TARK_BENCH_PLAY_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 && seconds * 1000 < kCardRecordingMs ? seconds * 1000 : kCardRecordingMs;
}

double DecodeCpuSeconds(int playMs) {
    // The same streams and decoders as the window's two graphs, the pictures dropped.
    const double before = ProcessCpuSeconds();
    RunPipelineToEnd("filesrc location=\"" + CardFront().toStdString() +
                     "\" ! qtdemux name=d "
                     "d.video_0 ! queue ! avdec_h264 ! fakesink sync=false "
                     "d.audio_0 ! queue ! avdec_aac ! fakesink sync=false "
                     "d.subtitle_0 ! queue ! fakesink sync=false");
    RunPipelineToEnd("filesrc location=\"" + CardRear().toStdString() +
                     "\" ! qtdemux name=d d.video_0 ! queue ! avdec_h264 ! fakesink sync=false "
                     "d.subtitle_0 ! queue ! fakesink sync=false");
    return (ProcessCpuSeconds() - before) * playMs / kCardRecordingMs;
}

void BM_PlayTwoChannelsInTheWindow(benchmark::State& state) {
    BenchWindow bench = StartWindow();
    if (!bench.window) {
        state.SkipWithError("the window did not start");
        return;
    }
    CTARK810Dlg& window = *bench.window;
    const int playMs = PlayMs();
    const double reference = DecodeCpuSeconds(playMs);
    Spin(2000);  // the maps' pages
    double cpu = 0;
    int channels = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        window.OnListDoubleClick(0, 0);
        channels = window.Player()->GetChannelCount();
        Spin(playMs);
        cpu = ProcessCpuSeconds() - before;
        window.OnStop();
    }
    state.counters["channels"] = channels;
    state.counters["play_cpu_s"] = cpu;
    state.counters["decode_cpu_s"] = reference;
    state.counters["ratio_to_decode"] = reference > 0 ? cpu / reference : 0;
}
BENCHMARK(BM_PlayTwoChannelsInTheWindow)->Unit(benchmark::kSecond)->Iterations(1);

// The same two files in two graphs drawing into bare viewers of the skin's sizes: what the
// window adds to the graphs' own work.
void BM_PlayTwoChannelsIntoBareViewers(benchmark::State& state) {
    BenchWindow bench = StartWindow();
    if (!bench.program || BenchCard().empty()) {
        state.SkipWithError("no card");
        return;
    }
    const int playMs = PlayMs();
    const double reference = DecodeCpuSeconds(playMs);
    CVrkViewer front;
    CVrkViewer rear;
    front.resize(832, 468);
    rear.resize(240, 135);
    front.show();
    rear.show();
    double cpu = 0;
    for (auto _ : state) {
        CChannelGraph frontGraph;
        CChannelGraph rearGraph;
        frontGraph.BindWindows(1, &front, nullptr);
        rearGraph.BindWindows(1, &rear, nullptr);
        const double before = ProcessCpuSeconds();
        if (!frontGraph.Load(CardFront()) || !rearGraph.Load(CardRear()) || !frontGraph.Run() ||
            !rearGraph.Run()) {
            state.SkipWithError("cannot play");
            return;
        }
        Spin(playMs);
        cpu = ProcessCpuSeconds() - before;
        frontGraph.Release();
        rearGraph.Release();
    }
    state.counters["play_cpu_s"] = cpu;
    state.counters["decode_cpu_s"] = reference;
    state.counters["ratio_to_decode"] = reference > 0 ? cpu / reference : 0;
}
BENCHMARK(BM_PlayTwoChannelsIntoBareViewers)->Unit(benchmark::kSecond)->Iterations(1);

// The times at which the front viewer shows a new picture.
class FrameClock : public QObject {
public:
    explicit FrameClock(CVrkViewer* viewer) : viewer_(viewer) { viewer->installEventFilter(this); }
    ~FrameClock() override { viewer_->removeEventFilter(this); }
    std::vector<double> shown;  // ms on the steady clock

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && viewer_->HasFrame() &&
            viewer_->Frame().cacheKey() != last_) {
            last_ = viewer_->Frame().cacheKey();
            shown.push_back(std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        }
        return false;
    }

private:
    CVrkViewer* viewer_;
    qint64 last_ = 0;
};

// From the last picture of the first recording of a trip to the first of the second, when the
// window makes the next recording ready while one plays, against its plain switch (stop the
// ended recording, open the next, play it), side by side in one run.
double SwitchGapMs(CTARK810Dlg& window, bool continuous) {
    window.Trips()->SetContinuousPlayback(continuous);
    window.OnListDoubleClick(0, 0);
    CVrkPlayer* player = window.Player();
    const int duration = static_cast<int>(player->GetDuration());
    Spin(300);  // the next recording is made ready meanwhile
    SendMessage(&window, CTARK810Dlg::kSeekRequest, 0, duration - 1500);
    Spin(300);
    FrameClock clock(player->Viewer(0));
    const QString second = window.Recordings().at(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.CurrentFile() != second && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    Spin(1000);
    window.OnStop();
    double gap = 0;
    for (size_t i = 1; i < clock.shown.size(); ++i) {
        gap = std::max(gap, clock.shown[i] - clock.shown[i - 1]);
    }
    return window.CurrentFile() == second || window.CurrentFile().isEmpty() ? gap : -1;
}

void BM_TripSwitchBetweenRecordings(benchmark::State& state) {
    BenchWindow bench = StartWindow();
    if (!bench.window) {
        state.SkipWithError("the window did not start");
        return;
    }
    CTARK810Dlg& window = *bench.window;
    window.Recordings().clear();
    window.Recordings().push_back(CardFront());
    window.Recordings().push_back(CardSecondFront());
    window.FillRecordingList();
    Spin(2000);  // the maps' pages
    std::vector<double> prepared, plain;
    for (auto _ : state) {
        plain.push_back(SwitchGapMs(window, false));
        prepared.push_back(SwitchGapMs(window, true));
    }
    std::sort(prepared.begin(), prepared.end());
    std::sort(plain.begin(), plain.end());
    const double p = prepared[prepared.size() / 2];
    const double r = plain[plain.size() / 2];
    state.counters["prepared_gap_ms"] = p;  // under 100
    state.counters["stop_open_play_gap_ms"] = r;
    state.counters["ratio_to_stop_open_play"] = r > 0 ? p / r : 0;
    state.counters["frame_ms"] = 1000.0 / 30;
}
BENCHMARK(BM_TripSwitchBetweenRecordings)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

// The application object lives on main's stack: destroyed from an exit handler, after the web
// engine's own statics, it would crash the process at its end.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
