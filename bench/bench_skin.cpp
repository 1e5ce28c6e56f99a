// Building a main-window-sized skinned window (about 60 controls, a shaped background,
// images and groups) from its description, and painting it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "../tests/skin/bmp_fixture.h"
#include "controls/register_control_kinds.h"
#include "skin/picture_helpers.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"

namespace {

// Times building, reloading and painting skinned windows, deriving a region from a bitmap, and how
// build cost grows with the number of controls. Every benchmark calls Skin() first, which on its
// first call creates the QApplication, writes the bitmaps into a temporary folder, makes that
// folder current and composes the shared description. Windows then go through construction,
// InitDialog and LoadSkinText in that order before they are searched or painted. The scaling
// benchmark writes its own descriptions and measures thread CPU time itself, next to the time the
// library reports.
struct BenchSkin {
    BenchSkin() {
        // Qt picks its platform plugin while QApplication is constructed, so this has to come
        // first; offscreen lets the benchmarks run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static rather than locals of the constructor.
        static int argc = 1;
        static char name[] = "bench_skin";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // The bitmaps are written and later loaded by bare file name, so the current directory
        // must stay this folder for as long as benchmarks run.
        QDir::setCurrent(folder.path());
        WriteBmp("bg.bmp", BmpSpec{1024, 700, 24, true, false, 0, [](int x, int y) {
                                       const int dx = x - 512, dy = y - 350;
                                       // The limit is 67600, an ellipse slightly larger than the
                                       // image, so magenta fills only the corners. On the top row
                                       // dy*dy/2 is 61250, and magenta starts at dx = 160 (6400 +
                                       // 61250 = 67650); at the middle of the left edge 65536
                                       // stays below the limit. Elsewhere x % 64 varies the low
                                       // byte from 0x40 to 0x7F without carrying into the next
                                       // one.
                                       return dx * dx / 4 + dy * dy / 2 > 260 * 260 / 1
                                                  ? 0xFF00FFu
                                                  : 0x203040u + static_cast<uint32_t>(x % 64);
                                   }});
        WriteBmp("btn.bmp", BmpSpec{32, 24, 24, true, false, 0, [](int x, int y) {
                                        return (x + y) % 5 == 0 ? 0xFF00FFu : 0x8080C0u;
                                    }});
        WriteBmp("bar.bmp",
                 BmpSpec{200, 8, 24, true, false, 0, [](int, int) { return 0x00A000u; }});
        WriteBmp("logo.bmp", BmpSpec{120, 40, 8, true, false, 0, [](int x, int) {
                                         return x % 4 == 0 ? 0xFF00FFu : 0xFFFFFFu;
                                     }});
        RegisterSkinControlKinds();
        QString text = QStringLiteral(
            "<main src='bg.bmp' transcolor='#FF00FF' width='0'>"
            "<area name='drag' width='100%' height='24'/>"
            "<image name='logo' src='logo.bmp' x='20' y='4' transcolor='' visible='true'/>"
            "<group x='10' y='40' width='300' height='-80' backcolor='#303030'>"
            "<control name='file_list' type='listctrl' header='true' width='-10' height='-10'"
            " visible='true'><column width='200'>Name</column><column width='80'>Kind</column>"
            "</control></group>");
        // Three rows of ten on a 40 by 30 grid, which leaves gaps around the 32 by 24 bitmap.
        // Button 29 lands at x = 330 + 9 * 40 = 690, y = 600 + 2 * 30 = 660. The first arg() fills
        // both places marked %1, so name and tooltip share the number.
        for (int i = 0; i < 30; ++i) {
            text += QStringLiteral(
                        "<control name='b%1' x='%2' y='%3' visible='true'>"
                        "<state src='btn.bmp'/><state type='hover' src='btn.bmp'/>"
                        "<tooltip>Button %1</tooltip></control>")
                        .arg(i)
                        .arg(330 + (i % 10) * 40)
                        .arg(600 + (i / 10) * 30);
        }
        // Four rows of five labels: 90 wide at a step of 100, 14 high at a step of 18, so they do
        // not overlap.
        for (int i = 0; i < 20; ++i) {
            text += QStringLiteral(
                        "<control name='s%1' type='static' x='%2' y='%3' width='90'"
                        " height='14' visible='true'>Label %1</control>")
                        .arg(i)
                        .arg(330 + (i % 5) * 100)
                        .arg(500 + (i / 5) * 18);
        }
        for (int i = 0; i < 4; ++i) {
            text += QStringLiteral(
                        "<control name='sl%1' type='slider' x='%2' y='470'"
                        " transcolor='' visible='true'><channel src='bar.bmp'/>"
                        "<thumb src='btn.bmp'/></control>")
                        .arg(i)
                        .arg(330 + i * 170);
        }
        text += QStringLiteral(
            "<control name='speed' type='editbox' x='800' y='40' width='60' height='20' "
            "visible='true'>0</control><control name='pick' type='combobox' x='800' y='70' "
            "width='100' height='100' visible='true'><list>a</list><list>b</list></control>"
            "<control name='r1' type='radio' x='800' y='100' visible='true'>A</control>"
            "<control name='r2' type='radio' x='800' y='120' visible='true'>B</control>"
            "<control name='ok' type='button' x='800' y='140' visible='true'>OK</control>"
            "<text name='title'>Viewer</text></main>");
        description = text;
    }
    std::unique_ptr<QApplication> app;
    QTemporaryDir folder;
    QString description;
};

BenchSkin& Skin() {
    // Constructed on the first call and shared afterwards, so the setup happens once whichever
    // benchmarks are selected.
    static BenchSkin skin;
    return skin;
}

void BM_BuildMainWindow(benchmark::State& state) {
    BenchSkin& skin = Skin();
    for (auto _ : state) {
        // The window is local to the loop body, so its destruction is timed along with its
        // construction and loading.
        CSkinDialog window(CSkinDialog::kSkinTemplateId);
        window.InitDialog();
        window.LoadSkinText(skin.description, true);
        // b29 is the last button the description generates; passing the result to DoNotOptimize
        // keeps the lookup from being discarded.
        benchmark::DoNotOptimize(window.FindControl(0, QStringLiteral("b29")));
    }
}
BENCHMARK(BM_BuildMainWindow)->Unit(benchmark::kMillisecond);

void BM_ReloadMainWindow(benchmark::State& state) {
    BenchSkin& skin = Skin();
    CSkinDialog window(CSkinDialog::kSkinTemplateId);
    window.InitDialog();
    // The first load stays outside the timed loop, so every measured load replaces contents that
    // are already there.
    window.LoadSkinText(skin.description, true);
    for (auto _ : state) {
        window.LoadSkinText(skin.description, true);
    }
}
BENCHMARK(BM_ReloadMainWindow)->Unit(benchmark::kMillisecond);

void BM_PaintMainWindow(benchmark::State& state) {
    BenchSkin& skin = Skin();
    CSkinDialog window(CSkinDialog::kSkinTemplateId);
    window.InitDialog();
    window.LoadSkinText(skin.description, true);
    // Created after loading so that it takes the window's size at that point. One image serves all
    // iterations, which keeps its allocation out of the timing.
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
    // Reported so that a paint time can be read against the area painted.
    state.counters["width"] = window.width();
    state.counters["height"] = window.height();
}
BENCHMARK(BM_PaintMainWindow)->Unit(benchmark::kMillisecond);

void BM_RegionFromBackground(benchmark::State& state) {
    // Called for its side effects: bg.bmp must exist and its folder be current before the load
    // below. Loading happens once, so only the region creation is timed.
    Skin();
    SkinBitmapPtr background = LoadBitmapFile(QStringLiteral("bg.bmp"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CreateRegionFromBitmap(*background, kSkinMagenta));
    }
}
BENCHMARK(BM_RegionFromBackground)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A window of `count` hidden image buttons: far more than one kind's id range holds, as a
// hostile or generated description may ask for.
QString ManyButtons(int count) {
    QString text = QStringLiteral("<main width='800' height='600'>");
    for (int i = 0; i < count; ++i) {
        // Positions wrap to stay inside the 800 by 600 window: button 700 gets x = 0, y = 200.
        // They repeat every 3500 buttons, but names stay unique.
        text +=
            QStringLiteral("<control name='b%1' x='%2' y='%3'/>").arg(i).arg(i % 700).arg(i % 500);
    }
    return text + QStringLiteral("</main>");
}

// Counts only CPU time used by the calling thread, so waiting and work on other threads are left
// out. The value is meaningful only as a difference between two calls on the same thread.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Returns the CPU time for creating, loading and destroying one window. The inner braces end the
// window's life before the clock is read again, so teardown is included. A QApplication must
// already exist, which the caller ensures through Skin().
double BuildSeconds(const QString& description) {
    const double start = ThreadCpuSeconds();
    {
        CSkinDialog window(CSkinDialog::kSkinTemplateId);
        window.InitDialog();
        window.LoadSkinText(description, true);
        benchmark::DoNotOptimize(window.FindControl(0, QStringLiteral("b0")));
        // What the event loop would do before the window closes; destroying widgets with
        // events still queued makes Qt search the queue once for each of them.
        QCoreApplication::sendPostedEvents();
    }
    return ThreadCpuSeconds() - start;
}

// Building a window of N controls against one of 1024 in the same run: "per_control_x_1k" is
// the cost of one control of the big window as a multiple of one of the small window, 1 when
// the build is linear in the number of controls.
void BM_ManyControls(benchmark::State& state) {
    Skin();
    const int count = static_cast<int>(state.range(0));
    const QString reference = ManyButtons(1024);
    const QString big = ManyButtons(count);
    double referenceSeconds = 0;
    double bigSeconds = 0;
    for (auto _ : state) {
        // Both sizes are built in the same iteration, so the time the library reports covers the
        // pair; the counters below separate them.
        referenceSeconds += BuildSeconds(reference);
        bigSeconds += BuildSeconds(big);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_1k"] = referenceSeconds / iterations * 1e3;
    state.counters["ms_n"] = bigSeconds / iterations * 1e3;
    // Both sums cover the same number of iterations, so no division by it is needed. With 4096
    // controls, 0.4 s against 0.1 s for the reference gives 1, while 1.6 s gives 4.
    state.counters["per_control_x_1k"] = (bigSeconds / count) / (referenceSeconds / 1024);
}
// A linear build makes the larger case 16 times the reference. Iterations(1) fixes a single pass
// instead of letting the library repeat these long builds, so the averages above come from one
// sample.
BENCHMARK(BM_ManyControls)->Arg(4096)->Arg(16384)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
