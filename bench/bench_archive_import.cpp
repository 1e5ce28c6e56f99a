// Importing a card into a new archive with the tool (each file copied to a temporary, hashed
// while copied, flushed to the disk, renamed; the index and the trips written) against `cp` of
// the card's recordings followed by `sha256sum` of the copies, on the same disk, as whole
// commands in alternating order. Printed: each side's median time and throughput and the
// tool's throughput as a share of the reference's (the goal: at least 0.9).
//
// The card is a demo card of one-minute 640x360 recordings (about 220 MB), written once into
// the build tree and read once before the rounds: both sides read it from the page cache (the
// benchmark does not drop the machine's cache, which other work shares). Before every timed
// command the disk is synced, so neither side pays for the other's writes.
// TARK_BENCH_ROUNDS chooses the rounds (5).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_archive_support.h"

namespace {

namespace fs = std::filesystem;

// The recordings' bytes, each file read once so the page cache holds them.
uint64_t ReadRecordings(const std::string& folder) {
    uint64_t bytes = 0;
    std::vector<char> buffer(1 << 20);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
        }
        bytes += entry.file_size();
    }
    return bytes;
}

}  // namespace

int main() {
    using namespace bench_archive;
    const std::string data = TARK_BENCH_DATA_DIR;
    const std::string card = data + "/import_card";
    const std::string runs = data + "/import_runs";
    const std::string settings = data + "/demo_archive_settings";
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    const std::string tool = ToolPath();
    if (!MadeOnce(card, {tool, "make-demo-card", card, "--minutes", "1", "--size", "640x360"})) {
        return 1;
    }
    const char* roundsText = std::getenv("TARK_BENCH_ROUNDS");
    const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 5;
    const uint64_t bytes = ReadRecordings(card + "/RECORD");
    std::error_code ignored;
    fs::remove_all(runs, ignored);
    fs::create_directories(runs, ignored);
    const std::string archive = runs + "/archive";
    const std::string copy = runs + "/copy";
    const std::vector<std::string> toolCommand = {tool, "import", card, "--archive", archive};
    const std::vector<std::string> referenceCommand = {
        "sh", "-c",
        "cp -r \"$0/RECORD\" \"$1\" && find \"$1\" -type f -exec sha256sum {} + >/dev/null", card,
        copy};
    std::vector<double> toolSeconds;
    std::vector<double> referenceSeconds;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool toolNow = (side == 0) == (round % 2 == 0);
            fs::remove_all(archive, ignored);
            fs::remove_all(copy, ignored);
            RunCommand({"sync"});
            const Run run = RunCommand(toolNow ? toolCommand : referenceCommand);
            if (!run.ok) {
                std::fprintf(stderr, "%s failed\n", toolNow ? "the import" : "cp and sha256sum");
                return 1;
            }
            (toolNow ? toolSeconds : referenceSeconds).push_back(run.seconds);
        }
    }
    fs::remove_all(runs, ignored);
    const double toolS = Median(toolSeconds);
    const double referenceS = Median(referenceSeconds);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("importing a card of %.0f MB (%s), warm on both sides\n", mb, card.c_str());
    std::printf("  tark810-tool import:  %.3f s, %.0f MB/s (median of %d)\n", toolS, mb / toolS,
                rounds);
    std::printf("  cp, then sha256sum:   %.3f s, %.0f MB/s (median of %d)\n", referenceS,
                mb / referenceS, rounds);
    std::printf("  throughput_ratio = %.2f (goal: at least 0.9)\n", referenceS / toolS);
    return 0;
}
