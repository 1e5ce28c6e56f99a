#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "reports/excel_report.h"
#include "reports/zip_archive.h"

// The whole report as the command fills it, from the built template: copy, open, six cells,
// one picture, save (with its sync). The report runs on the window's thread, so this is the
// time the window waits, beside the snapshot and the address lookup.
namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench_excel_report_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return folder;
}

void BM_FillReportFromTemplate(benchmark::State& state) {
    const std::string workbook = Folder() + "/Accidents_report.xlsx";
    const std::string picture = Folder() + "/Accidents_report.jpg";
    // The frame header of a 1280 x 928 window snapshot, filled up to a snapshot's size.
    std::string jpeg(
        "\xff\xd8\xff\xc0\x00\x11\x08\x03\xa0\x05\x00\x03\x01\x22\x00\x02\x11\x01"
        "\x03\x11\x01",
        21);
    // Entropy-coded data looks random to a compressor.
    uint32_t seed = 12345;
    for (size_t i = 0; i < (size_t(state.range(0)) << 10); ++i) {
        seed = seed * 1664525u + 1013904223u;
        jpeg.push_back(char(seed >> 24));
    }
    jpeg += "\xff\xd9";
    std::ofstream(picture, std::ios::binary | std::ios::trunc) << jpeg;
    for (auto _ : state) {
        std::filesystem::copy_file(TARK_REPORT_TEMPLATE, workbook,
                                   std::filesystem::copy_options::overwrite_existing);
        ExcelReport report;
        if (!report.OpenWorkbook(workbook)) {
            state.SkipWithError(report.LastError().c_str());
            break;
        }
        report.SetCell(1, 42, u"2026");
        report.SetCell(1, 46, u"12");
        report.SetCell(1, 49, u"20");
        report.SetCell(11, 7, u"2026-12-20");
        report.SetCell(11, 22, u"13:45:09");
        report.SetCell(13, 7, u"서울특별시 강남구 테헤란로 152");
        report.InsertPicture(picture, 1.38);
        if (!report.Save()) {
            state.SkipWithError(report.LastError().c_str());
            break;
        }
    }
}
// Snapshot sizes in KiB.
BENCHMARK(BM_FillReportFromTemplate)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
