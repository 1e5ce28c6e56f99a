// Formatting a 1 GiB image file against zero-filling the same image with dd, in one run: the
// image path (blocks deallocated) and the written-zeros path that cards without a zero-out
// command take. Each format benchmark reports its time as a multiple of dd's ("x_dd").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "card/fat32_formatter.h"

// Uses one dd command both to prepare the image and as the yardstick. The format benchmarks share
// RunFormat, which refills the image before each pass, times FormatFat32 and divides the mean by
// the dd time, measured once per process. They all work on the same image path, so they must not
// run at the same time. The sparse benchmark makes its own file beside that image and is not
// compared with dd.
extern char** environ;

namespace {

// Must equal what RunDd writes: 256 blocks of 4 MiB are 1024 MiB. It also feeds the throughput
// figures.
constexpr uint64_t kImageBytes = 1024ull * 1024 * 1024;

// The image lives in the build's temporary folder for the whole process.
const std::string& ImagePath() {
    static const std::string path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tark-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(ImagePath()).parent_path(), ignored);
        });
        return pattern + "/card.img";
    }();
    return path;
}

bool RunDd() {
    const std::string of = "of=" + ImagePath();
    // notrunc overwrites the image where it lies instead of cutting it to nothing first, and fsync
    // makes dd wait for the data to reach the disk, so the time is not just that of filling the
    // page cache.
    std::vector<std::string> args = {"dd",        "if=/dev/zero",       of,           "bs=4M",
                                     "count=256", "conv=notrunc,fsync", "status=none"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fully allocated image with data in every block, as a used card's image would be.
void FillImage() {
    if (!RunDd()) {
        std::abort();
    }
}

double DdSeconds() {
    static const double seconds = [] {
        // The first write has to allocate the blocks; doing it here leaves the timed runs with
        // plain overwriting.
        FillImage();
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            RunDd();
            // Keeps the fastest run, which is the one least disturbed by other load: 1.4, 1.1 and
            // 1.2 s give 1.1.
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

void BM_DdZeroFill(benchmark::State& state) {
    FillImage();
    for (auto _ : state) {
        if (!RunDd()) {
            state.SkipWithError("dd failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}

void RunFormat(benchmark::State& state, bool writeZeros) {
    // Taken before the loop, so that the dd runs behind the first call stay out of the benchmark's
    // time.
    const double dd = DdSeconds();
    FatFormatOptions options;
    options.writeZeros = writeZeros;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The pass before left the image formatted, with blocks deallocated or zeroed; without a
        // refill, later passes would have less to do than the first.
        FillImage();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const FatFormatResult result = FormatFat32(ImagePath(), options, nullptr, nullptr);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.code != FatFormatCode::kOk) {
            state.SkipWithError(result.message.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
    state.counters["dd_s"] = dd;
    // Mean time of one format over dd's: 0.6 s in 3 passes is 0.2 s each, and against a dd of 0.8
    // s that gives 0.25.
    state.counters["x_dd"] = total / static_cast<double>(state.iterations()) / dd;
}

void BM_FormatImagePunchHoles(benchmark::State& state) {
    RunFormat(state, false);
}

void BM_FormatImageWriteZeros(benchmark::State& state) {
    RunFormat(state, true);
}

// A new sparse 32 GiB image, as the tool's --size makes one: only the structures are written.
void BM_FormatSparse32GiB(benchmark::State& state) {
    const std::string path = ImagePath() + ".sparse";
    for (auto _ : state) {
        state.PauseTiming();
        // Starts each pass from a file without blocks; those written by the last pass would
        // otherwise still be allocated. A missing file is no error here.
        std::filesystem::remove(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // Sets the length to 32 times 1 GiB without allocating data blocks, so the disk need not
        // have that much room.
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(32 * kImageBytes)) != 0) {
            state.SkipWithError("cannot make the sparse image");
            break;
        }
        ::close(fd);
        state.ResumeTiming();
        const FatFormatResult result = FormatFat32(path, FatFormatOptions(), nullptr, nullptr);
        if (result.code != FatFormatCode::kOk) {
            state.SkipWithError(result.message.c_str());
            break;
        }
    }
    std::filesystem::remove(path);
}

}  // namespace

// Real time is used because dd works in a child process, whose CPU time this process's own clock
// does not show, and because much of the formatting can be waiting for the disk.
BENCHMARK(BM_DdZeroFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FormatImagePunchHoles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FormatImageWriteZeros)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FormatSparse32GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
