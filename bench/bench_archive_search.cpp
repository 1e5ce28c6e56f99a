// A place search in an archive of a year of driving (365 days of 110 recordings, about 40,000
// recordings with their rear files, between six towns): `tark810-tool archive search --near
// LAT,LON --radius 500` over a town (the R*Tree's candidates, then each candidate's track
// segments for the passes, printed as JSON) against the R*Tree query of the search's
// candidates alone through the sqlite3 shell on the same file. Both are whole commands
// (start-up, opening the index, the query, printing), run in alternating order round after
// round; printed: the median of each, their ratio (the goal: at most 2), and what each found.
//
// The archive is the index alone (`make-demo-archive --index-only`): the same rows an import
// of the recordings writes, without the media a search never reads. Written once into the
// build tree (again when the tool no longer reads it). TARK_BENCH_ROUNDS chooses the rounds
// (40).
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

size_t Count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++found;
    }
    return found;
}

}  // namespace

int main() {
    using namespace bench_archive;
    const std::string data = TARK_BENCH_DATA_DIR;
    const std::string archive = data + "/demo_archive_year";
    const std::string settings = data + "/demo_archive_settings";
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    const std::string tool = ToolPath();
    const std::vector<std::string> made = {
        tool, "make-demo-archive", archive, "--days", "365", "--seed", "1", "--index-only"};
    if (!MadeOnce(archive, made)) {
        return 1;
    }
    // The circle's box as the search asks the R*Tree for its candidates.
    constexpr double kMetresPerDegree = 6371008.8 * 3.14159265358979323846 / 180.0;
    const double dLat = kRadiusM / kMetresPerDegree * 1.001 + 1e-6;
    const double dLon = dLat / std::cos(kLatitude * 3.14159265358979323846 / 180.0);
    char box[4][32];
    std::snprintf(box[0], sizeof box[0], "%.9f", kLatitude - dLat);
    std::snprintf(box[1], sizeof box[1], "%.9f", kLatitude + dLat);
    std::snprintf(box[2], sizeof box[2], "%.9f", kLongitude - dLon);
    std::snprintf(box[3], sizeof box[3], "%.9f", kLongitude + dLon);
    char near[64];
    std::snprintf(near, sizeof near, "%.5f,%.5f", kLatitude, kLongitude);
    const std::vector<std::string> toolCommand = {
        tool, "archive", "search", "--near", near, "--radius", "500", "--archive", archive};
    // The candidates of the search: front recordings whose track's box meets the circle's.
    const std::string sql =
        std::string(
            "SELECT r.path, r.name, r.kind, r.channel, r.start, r.length_ms, r.size, "
            "r.sha256, r.channels, r.damage FROM recordings r WHERE r.channel = 'front' "
            "AND r.id IN (SELECT recording_id FROM track_boxes WHERE max_lat >= ") +
        box[0] + " AND min_lat <= " + box[1] + " AND max_lon >= " + box[2] +
        " AND min_lon <= " + box[3] + ") ORDER BY r.start, r.path";
    const std::vector<std::string> shellCommand = {"sqlite3", "-readonly",
                                                   archive + "/index.sqlite", sql};
    if (!RunCommand(toolCommand).ok) {
        // An index of an older schema, say: written again.
        std::error_code ignored;
        std::filesystem::remove(archive + ".complete", ignored);
        if (!MadeOnce(archive, made)) {
            return 1;
        }
    }
    const char* roundsText = std::getenv("TARK_BENCH_ROUNDS");
    const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 40;

    // Once each, for the rows and the page cache.
    const Run toolFirst = RunCommand(toolCommand, true);
    const Run shellFirst = RunCommand(shellCommand, true);
    if (!toolFirst.ok || !shellFirst.ok) {
        std::fprintf(stderr, "a command failed (is sqlite3 installed?)\n");
        return 1;
    }
    // The tool's bare R*Tree query of the same box (`archive places`): how much of the search's
    // time is the query itself, the process and the printing.
    const std::vector<std::string> placesCommand = {tool,   "archive", "places",    box[0], box[2],
                                                    box[1], box[3],    "--archive", archive};
    const std::vector<const std::vector<std::string>*> commands = {&toolCommand, &placesCommand,
                                                                   &shellCommand};
    std::vector<std::vector<double>> seconds(commands.size());
    for (int round = 0; round < rounds; ++round) {
        // The order turned every round, so no side always runs after the same one.
        for (size_t step = 0; step < commands.size(); ++step) {
            const size_t side = (step + static_cast<size_t>(round)) % commands.size();
            const Run run = RunCommand(*commands[side]);
            if (!run.ok) {
                std::fprintf(stderr, "a command failed\n");
                return 1;
            }
            seconds[side].push_back(run.seconds);
        }
    }
    const double toolMs = Median(seconds[0]) * 1000;
    const double placesMs = Median(seconds[1]) * 1000;
    const double shellMs = Median(seconds[2]) * 1000;
    std::printf("place search, %.0f m around %.5f,%.5f in a year's archive (%s)\n", kRadiusM,
                kLatitude, kLongitude, archive.c_str());
    std::printf("  tool: %zu recordings passing through it (%zu passes); sqlite3: %zu candidates\n",
                Count(toolFirst.output, "\"path\""), Count(toolFirst.output, "\"offset_ms\""),
                CountLines(shellFirst.output));
    std::printf("  tark810-tool archive search: %.2f ms (median of %d)\n", toolMs, rounds);
    std::printf("  tark810-tool archive places: %.2f ms (the R*Tree query alone)\n", placesMs);
    std::printf("  sqlite3 shell:               %.2f ms\n", shellMs);
    std::printf("  ratio_to_sqlite3 = %.2f (goal: at most 2); places %.2f\n", toolMs / shellMs,
                placesMs / shellMs);
    return 0;
}
