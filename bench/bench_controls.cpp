/*
 * Times the skinned list control with 10,000 rows: filling it, painting its top and its end, and
 * sorting it by a header click. Each benchmark gets its own list from MakeList, which first makes
 * sure the application object exists, and Fill then loads the rows; apart from the fill benchmark
 * this happens before the timing loop. The paints go into a picture in memory, so no window is
 * shown.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "controls/skin_list_ctrl.h"

namespace {

constexpr int kItems = 10000;

// QApplication keeps a reference to argc and uses argv for its whole life, so these are static and
// stand ahead of it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_controls";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform plugin when the application object is built, so the variable is set
    // before that; a value from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication app(argc, argv);
    return app;
}

// The main window's recording list: kind, date and file name, kind-coloured.
std::unique_ptr<CSkinListCtrl> MakeList() {
    App();
    auto list = std::make_unique<CSkinListCtrl>();
    list->resize(420, 600);
    list->SetHeaderVisible(true);
    list->SetSortable(true);
    list->SetAutoFitLastColumn(true);
    list->textColour = 0xFFFFFF;
    list->backColour = 0x484848;
    list->selectedTextColour = 0x000000;
    list->selectionBackColour = 0xEACAB6;
    list->AddColumn(QStringLiteral("K"), 30, CSkinListCtrl::kFormatCenter);
    list->AddColumn(QStringLiteral("Date"), 100, CSkinListCtrl::kFormatLeft);
    list->AddColumn(QStringLiteral("File"), 260, CSkinListCtrl::kFormatLeft);
    return list;
}

void Fill(CSkinListCtrl& list) {
    static const QString kinds[] = {QStringLiteral("N"), QStringLiteral("E"), QStringLiteral("P")};
    list.DeleteAllItems();
    for (int i = 0; i < kItems; ++i) {
        const QString& kind = kinds[i % 3];
        // Slot 0 stays empty; kind, date and file name are 1 to 3, the numbers used for colours
        // and clicks. Row 0 gets 2010-05-01 and REC_010000_F.MP4, row 28 is back at day 01 with
        // REC_009972_F.MP4.
        int index = list.AddItem(
            {QString(), kind, QStringLiteral("2010-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
             QStringLiteral("REC_%1_F.MP4").arg(kItems - i, 6, 10, QLatin1Char('0'))});
        if (i % 3 == 1) {
            list.SetItemColour(index, 1, 0x00FFFF);
        } else if (i % 3 == 2) {
            list.SetItemColour(index, 1, 0x00FF00);
        }
        list.SetItemValue(index, i);
    }
}

void BM_ListFill10k(benchmark::State& state) {
    auto list = MakeList();
    for (auto _ : state) {
        Fill(*list);
        benchmark::DoNotOptimize(list->GetItemCount());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListFill10k)->Unit(benchmark::kMillisecond);

// One full paint of the list (header and the visible rows) into an off-screen picture.
void BM_ListPaint10k(benchmark::State& state) {
    auto list = MakeList();
    Fill(*list);
    list->SelectItem(3, true);
    list->SetCurrentItem(5);
    QImage surface(list->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        list->render(&surface);
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_ListPaint10k)->Unit(benchmark::kMicrosecond);

// The same paint scrolled to the end, where the view must find the last rows.
void BM_ListPaintScrolledToEnd10k(benchmark::State& state) {
    auto list = MakeList();
    Fill(*list);
    list->scrollToBottom();
    QImage surface(list->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        list->render(&surface);
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_ListPaintScrolledToEnd10k)->Unit(benchmark::kMicrosecond);

void BM_ListSortByHeaderClick10k(benchmark::State& state) {
    auto list = MakeList();
    Fill(*list);
    for (auto _ : state) {
        // File names are unique, so after the first click each pass turns over a list sorted the
        // other way, never a shuffled one.
        list->ClickColumn(3);  // alternates ascending and descending
        benchmark::DoNotOptimize(list->GetItemValue(0));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListSortByHeaderClick10k)->Unit(benchmark::kMillisecond);

}  // namespace
