// Grouping a card of 10,000 recordings into trips from their names, against the folder scan
// alone (the folder window's walk and sort) on the same folder, side by side in one run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "../tests/recordings/camera_layout.h"
#include "recordings/recording_scan.h"
#include "recordings/recording_trips.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

namespace {

constexpr int kRecordings = 10000;

// The demo camera's names, with their rear files.
RecordingNameLayout DemoCameraLayout() {
    RecordingNameLayout layout = CameraLayout();
    layout.rearMarker = QStringLiteral("R");
    layout.rearPos = 16;
    layout.rearLen = 1;
    return layout;
}

// A year of one-minute recordings: drives of 20 to 40 minutes with a pause between, every
// normal one with its rear file, one event in twelve, a parking recording after each drive.
struct Card {
    QTemporaryDir dir;
    QString root;
};

Card* BenchCard() {
    static std::unique_ptr<Card> card;
    if (card) {
        return card.get();
    }
    card = std::make_unique<Card>();
    card->root = card->dir.path();
    for (const char* sub : {"RECORD/NORMAL", "RECORD/EVENT", "RECORD/PARKING"}) {
        QDir().mkpath(card->root + "/" + sub);
    }
    struct tm day {};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 1;
    day.tm_hour = 7;
    day.tm_isdst = -1;
    time_t at = mktime(&day);
    int written = 0;
    int drive = 0;
    auto touch = [&](const char* folder, time_t when, char channel) {
        struct tm t {};
        localtime_r(&when, &t);
        char name[64];
        std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_%c.mp4", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, channel);
        QFile file(card->root + "/RECORD/" + folder + "/" + name);
        file.open(QIODevice::WriteOnly);
    };
    while (written < kRecordings) {
        const int minutes = 20 + (drive * 7) % 21;
        for (int m = 0; m < minutes && written < kRecordings; ++m, at += 60) {
            const bool event = (written % 12) == 5;
            touch(event ? "EVENT" : "NORMAL", at, 'F');
            touch(event ? "EVENT" : "NORMAL", at, 'R');
            ++written;
        }
        if (written < kRecordings) {
            touch("PARKING", at + 600, 'F');
            ++written;
        }
        at += 3 * 3600 + (drive % 5) * 600;
        ++drive;
    }
    return card.get();
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

CSortStringArray Scan(const Card& card) {
    CSortStringArray found =
        ScanForRecordings(card.root, QStringLiteral(".mp4"), DemoCameraLayout());
    found.Sort();
    return found;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_TripsFromNamesAgainstTheFolderScan(benchmark::State& state) {
    Card* card = BenchCard();
    Scan(*card);  // the folder's entries in the page cache for both
    std::vector<double> scanCpu, tripsCpu, groupingCpu;
    size_t trips = 0;
    int recordings = 0;
    auto scanAlone = [&] {
        const double start = CpuSeconds();
        const CSortStringArray alone = Scan(*card);
        scanCpu.push_back(CpuSeconds() - start);
        benchmark::DoNotOptimize(alone.size());
    };
    auto scanAndGroup = [&] {
        const double start = CpuSeconds();
        const CSortStringArray found = Scan(*card);
        const double scanned = CpuSeconds();
        const std::vector<Trip> grouped =
            GroupIntoTrips(TripInputsFromNames(found, DemoCameraLayout()), TripRules{});
        const double end = CpuSeconds();
        tripsCpu.push_back(end - start);
        groupingCpu.push_back(end - scanned);
        trips = grouped.size();
        recordings = static_cast<int>(found.size());
    };
    bool aloneFirst = true;
    for (auto _ : state) {
        // Side by side, the order turned every time so that neither side always runs second.
        if (aloneFirst) {
            scanAlone();
            scanAndGroup();
        } else {
            scanAndGroup();
            scanAlone();
        }
        aloneFirst = !aloneFirst;
    }
    const double scan = Median(scanCpu);
    const double withTrips = Median(tripsCpu);
    state.counters["recordings"] = recordings;
    state.counters["trips"] = static_cast<double>(trips);
    state.counters["scan_cpu_ms"] = scan * 1000;
    state.counters["scan_and_trips_cpu_ms"] = withTrips * 1000;
    state.counters["trips_part_cpu_ms"] = Median(groupingCpu) * 1000;
    state.counters["ratio_to_scan"] = withTrips / scan;  // at most 1.3
}
BENCHMARK(BM_TripsFromNamesAgainstTheFolderScan)->Unit(benchmark::kMillisecond)->Iterations(20);

// A damaged or hostile recording at the line limit the trips read (a million lines), all
// G-sensor samples making 500,000 short manoeuvres a second apart: its trip's figures against
// finding the moments alone (one pass over the samples), side by side.
void BM_MomentsOfAHostileRecording(benchmark::State& state) {
    RecordingTelemetry telemetry;
    telemetry.read = true;
    for (int k = 0; k < kMaxTripTelemetryLines / 2; ++k) {
        const int32_t at = k * 1100;
        const int32_t x = k % 2 != 0 ? 200 : -200;  // braking and acceleration in turn
        telemetry.samples.push_back({x, 100, 0, at});
        telemetry.samples.push_back({x, 100, 0, at + 10});
    }
    Trip trip;
    trip.hasStart = true;
    trip.members.push_back(TripMember{});
    std::vector<double> findCpu, figuresCpu;
    size_t moments = 0;
    bool findFirst = true;
    for (auto _ : state) {
        auto find = [&] {
            const double start = CpuSeconds();
            benchmark::DoNotOptimize(FindMoments(telemetry.samples, MomentThresholds{}).size());
            findCpu.push_back(CpuSeconds() - start);
        };
        auto figures = [&] {
            const double start = CpuSeconds();
            moments =
                ComputeTripStatistics(trip, {&telemetry}, MomentThresholds{}, 10000).moments.size();
            figuresCpu.push_back(CpuSeconds() - start);
        };
        if (findFirst) {
            find();
            figures();
        } else {
            figures();
            find();
        }
        findFirst = !findFirst;
    }
    state.counters["moments"] = static_cast<double>(moments);
    state.counters["find_cpu_ms"] = Median(findCpu) * 1000;
    state.counters["figures_cpu_ms"] = Median(figuresCpu) * 1000;
    state.counters["ratio_to_find"] = Median(figuresCpu) / Median(findCpu);
}
BENCHMARK(BM_MomentsOfAHostileRecording)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
