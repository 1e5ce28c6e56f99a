#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <memory>
#include <vector>

#include "telemetry/gsensor_graph.h"
#include "telemetry/gsensor_graph_drawer.h"
#include "telemetry/speed_ctrl.h"

namespace {

// The application object of the run, made by main() before any benchmark.
QApplication* g_app = nullptr;

QApplication& App() {
    return *g_app;
}

// A 60-minute recording at 10 samples a second.
constexpr int kSamples = 36000;
constexpr int kDurationMs = kSamples * 100;

// A recording of 93 MB: 3.6 million G-sensor lines over its hour, one a millisecond.
constexpr int kLongSamples = 3600000;
constexpr int kLongStepMs = 1;

std::vector<GSensorSample> DriveSamples(int count = kSamples, int stepMs = 100) {
    std::vector<GSensorSample> samples;
    samples.reserve(static_cast<size_t>(count));
    uint32_t noise = 12345;
    auto next = [&noise](int spread) {
        noise = noise * 1103515245u + 12345u;
        return static_cast<int32_t>((noise >> 16) % static_cast<uint32_t>(2 * spread)) - spread;
    };
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * stepMs;
        samples.push_back({static_cast<int32_t>(90 * std::sin(t / 50000.0)) + next(12),
                           100 + static_cast<int32_t>(30 * std::sin(t / 13000.0)) + next(6),
                           static_cast<int32_t>(40 * std::sin(t / 7000.0)) + next(4), i * stepMs});
    }
    return samples;
}

// The main window's graph, shown, filled after an open.
struct MainWindowGraph {
    std::unique_ptr<QWidget> owner = (App(), std::make_unique<QWidget>());
    CGSensorGraph* graph = nullptr;

    explicit MainWindowGraph(int count = kSamples, int stepMs = 100) {
        owner->resize(660, 140);
        graph = new CGSensorGraph(owner.get());
        graph->MoveTo(QRect(0, 0, 640, 120));
        graph->options = (graph->options & ~0x40004) | 0x10000;
        graph->Layout(5);
        graph->SetColor(4, 0x00FF00);
        graph->SetColor(5, 0x0000FF);
        graph->SetColor(6, 0xFFFF00);
        for (const GSensorSample& sample : DriveSamples(count, stepMs)) {
            graph->AppendSample(sample);
        }
        graph->SetValueRange(230);
        graph->SetTimeRange(count * stepMs);
        owner->show();
        // Paints reach the window only once the platform has shown it.
        App().processEvents();
        graph->repaint();
    }
};

// What every 100 ms position report costs while playing: move the cursor, paint at once.
void BM_GSensorPositionReport(benchmark::State& state) {
    MainWindowGraph window;
    int ms = 0;
    for (auto _ : state) {
        window.graph->SetCursor(ms);
        window.graph->repaint();
        ms = (ms + 100) % kDurationMs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GSensorPositionReport)->Unit(benchmark::kMicrosecond);

// A report when the whole picture must be drawn again (after an open, a colour or size
// change, or with a legend that shows the cursor's values).
void BM_GSensorFullRepaint(benchmark::State& state) {
    MainWindowGraph window;
    int ms = 0;
    for (auto _ : state) {
        window.graph->SetColor(1, 0x141414);  // same colour, but the picture is redrawn
        window.graph->SetCursor(ms);
        window.graph->repaint();
        ms = (ms + 100) % kDurationMs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GSensorFullRepaint)->Unit(benchmark::kMicrosecond);

// For comparison: one line per pair of samples and curve, the plain way, into a picture.
void BM_GSensorEverySegmentReference(benchmark::State& state) {
    MainWindowGraph window;
    const GSensorGraphView view = window.graph->View();
    const CGSensorGraphDrawer drawer(view);
    const std::vector<GSensorSample>& samples = window.graph->Samples();
    QImage image(view.client, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        for (int curve = 0; curve < 3; ++curve) {
            painter.setPen(CGSensorGraphDrawer::MakePen(4 + curve, view.colours[4 + curve]));
            const int base = drawer.Base(curve);
            for (size_t i = 0; i + 1 < samples.size(); ++i) {
                const GSensorSample& a = samples[i];
                const GSensorSample& b = samples[i + 1];
                const int32_t va = curve == 0 ? a.x : (curve == 1 ? a.y : a.z);
                const int32_t vb = curve == 0 ? b.x : (curve == 1 ? b.y : b.z);
                painter.drawLine(static_cast<int>(drawer.X(static_cast<uint32_t>(a.timeMs))),
                                 static_cast<int>(drawer.Y(va, base)),
                                 static_cast<int>(drawer.X(static_cast<uint32_t>(b.timeMs))),
                                 static_cast<int>(drawer.Y(vb, base)));
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GSensorEverySegmentReference)->Unit(benchmark::kMicrosecond);

// The whole picture of a 93 MB recording drawn again, as after its open or a colour change:
// the curves come from the summary of the graph's pixel columns.
void BM_GSensorLongRecordingRepaint(benchmark::State& state) {
    MainWindowGraph window(kLongSamples, kLongStepMs);
    int ms = 0;
    for (auto _ : state) {
        window.graph->SetColor(1, 0x141414);  // same colour, but the picture is redrawn
        window.graph->SetCursor(ms);
        window.graph->repaint();
        ms = (ms + 100) % (kLongSamples * kLongStepMs);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GSensorLongRecordingRepaint)->Unit(benchmark::kMillisecond);

// For comparison, in the same run: the same curves folded from every sample of that recording
// into a picture, which is what each such paint did before it kept a summary.
void BM_GSensorLongRecordingFoldEverySampleReference(benchmark::State& state) {
    MainWindowGraph window(kLongSamples, kLongStepMs);
    const GSensorGraphView view = window.graph->View();
    const CGSensorGraphDrawer drawer(view);
    const std::vector<GSensorSample>& samples = window.graph->Samples();
    QImage image(view.client, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        const std::array<std::vector<QLine>, 3> curves = drawer.AllCurveLines(samples);
        for (size_t curve = 0; curve < 3; ++curve) {
            painter.setPen(
                CGSensorGraphDrawer::MakePen(static_cast<int>(4 + curve), view.colours[4 + curve]));
            painter.drawLines(curves[curve].data(), static_cast<int>(curves[curve].size()));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GSensorLongRecordingFoldEverySampleReference)->Unit(benchmark::kMillisecond);

// The speed gauge's share of a position report: look-up in an hour of GPS seconds, paint.
void BM_SpeedShowAt(benchmark::State& state) {
    App();
    QWidget owner;
    owner.resize(100, 40);
    auto* gauge = new CSpeedCtrl(&owner);
    gauge->setGeometry(0, 0, 80, 24);
    for (int s = 0; s < 3600; ++s) {
        gauge->AddGpsItem({s * 1000, 1700000000 + s, static_cast<float>(s % 130), 1});
    }
    gauge->AppendItem({kDurationMs, 0, 0.0f, 1});
    owner.show();
    App().processEvents();
    int ms = 0;
    for (auto _ : state) {
        gauge->ShowAt(ms);
        gauge->repaint();
        ms = (ms + 100) % kDurationMs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpeedShowAt)->Unit(benchmark::kMicrosecond);

}  // namespace

// Widgets need their application object for the whole run and must go before it does, so
// the run has its own main.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
