// A place search in an archive of a year of driving (365 days of 110 recordings, about 40,000
// recordings with their rear files, between six towns): a point and a radius of 500 m in a
// town through the tool's R*Tree query of the index, against the same statement through the
// sqlite3 shell on the same file. Both are whole commands (start-up, opening the index, the
// query, printing the rows), run in alternating order round after round; printed: the median
// of each, their ratio (the goal: at most 2), and the rows each found.
//
// The archive is the index alone (`make-demo-archive --index-only`): the same rows an import
// of the recordings writes, without the media the search never reads. Written once into the
// build tree. TARK_BENCH_ROUNDS chooses the rounds (40).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_archive_support.h"

namespace {

constexpr double kLatitude = 37.26360;  // the middle of one of the demo towns
constexpr double kLongitude = 127.02860;
constexpr double kRadiusM = 500;

size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// The tool prints {"archive": ..., "recordings": ["PATH", ...]}: one string per row.
size_t CountPaths(const std::string& json) {
    size_t quotes = 0;
    const size_t list = json.find("\"recordings\"");
    for (size_t i = list == std::string::npos ? json.size() : list + 12; i < json.size(); ++i) {
        quotes += json[i] == '"' ? 1 : 0;
    }
    return quotes / 2;
}

}  // namespace

int main() {
    using namespace bench_archive;
    const std::string data = TARK_BENCH_DATA_DIR;
    const std::string archive = data + "/demo_archive_year";
    const std::string settings = data + "/demo_archive_settings";
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    const std::string tool = ToolPath();
    if (!MadeOnce(archive, {tool, "make-demo-archive", archive, "--days", "365", "--seed", "1",
                            "--index-only"})) {
        return 1;
    }
    // The circle's box, as a place search asks the R*Tree for its candidates.
    const double dLat = kRadiusM / 110574.0;
    const double dLon = kRadiusM / (111320.0 * std::cos(kLatitude * 3.14159265358979 / 180.0));
    char box[4][32];
    std::snprintf(box[0], sizeof box[0], "%.6f", kLatitude - dLat);
    std::snprintf(box[1], sizeof box[1], "%.6f", kLongitude - dLon);
    std::snprintf(box[2], sizeof box[2], "%.6f", kLatitude + dLat);
    std::snprintf(box[3], sizeof box[3], "%.6f", kLongitude + dLon);
    const std::vector<std::string> toolCommand = {tool,   "archive", "places",    box[0], box[1],
                                                  box[2], box[3],    "--archive", archive};
    // The tool's own statement, its values written in.
    const std::string sql =
        std::string(
            "SELECT r.path, r.name, r.kind, r.channel, r.start, r.length_ms, r.size, "
            "r.sha256, r.channels, r.damage, COALESCE(r.import_id, ''), "
            "COALESCE(c.serial, ''), COALESCE(c.label, ''), r.gps_start_ms "
            "FROM recordings r LEFT JOIN imports i ON i.id = r.import_id "
            "LEFT JOIN cards c ON c.id = i.card_id "
            "JOIN track_boxes b ON b.recording_id = r.id WHERE b.max_lat >= ") +
        box[0] + " AND b.min_lat <= " + box[2] + " AND b.max_lon >= " + box[1] +
        " AND b.min_lon <= " + box[3] + " ORDER BY r.path";
    const std::vector<std::string> shellCommand = {"sqlite3", "-readonly",
                                                   archive + "/index.sqlite", sql};
    const char* roundsText = std::getenv("TARK_BENCH_ROUNDS");
    const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 40;

    // Once each, for the rows and the page cache.
    const Run toolFirst = RunCommand(toolCommand, true);
    const Run shellFirst = RunCommand(shellCommand, true);
    if (!toolFirst.ok || !shellFirst.ok) {
        std::fprintf(stderr, "a command failed (is sqlite3 installed?)\n");
        return 1;
    }
    std::vector<double> toolSeconds;
    std::vector<double> shellSeconds;
    for (int round = 0; round < rounds; ++round) {
        // The order turned every round, so neither side always runs second.
        for (int side = 0; side < 2; ++side) {
            const bool toolNow = (side == 0) == (round % 2 == 0);
            const Run run = RunCommand(toolNow ? toolCommand : shellCommand);
            if (!run.ok) {
                std::fprintf(stderr, "a command failed\n");
                return 1;
            }
            (toolNow ? toolSeconds : shellSeconds).push_back(run.seconds);
        }
    }
    const double toolMs = Median(toolSeconds) * 1000;
    const double shellMs = Median(shellSeconds) * 1000;
    std::printf("place search, %.0f m around %.5f,%.5f in a year's archive (%s)\n", kRadiusM,
                kLatitude, kLongitude, archive.c_str());
    std::printf("  rows: tool %zu, sqlite3 %zu\n", CountPaths(toolFirst.output),
                CountLines(shellFirst.output));
    std::printf("  tool archive places: %.2f ms (median of %d)\n", toolMs, rounds);
    std::printf("  sqlite3 shell:       %.2f ms (median of %d)\n", shellMs, rounds);
    std::printf("  ratio_to_sqlite3 = %.2f (goal: at most 2)\n", toolMs / shellMs);
    return 0;
}
