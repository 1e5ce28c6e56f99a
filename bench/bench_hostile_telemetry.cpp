// Reading the telemetry of generated hostile recordings as the viewer's read job reads it
// (telemetry_read_file: batches from the track reader, every sample counted, the sample bound
// lifted so that the whole track is read), against `cat FILE > /dev/null` of the same file:
// both run as processes side by side, and their CPU time (user + system, from wait4) is
// compared. The files are written once into the build tree.
//   TARK_BENCH_READ_LIMIT_S=N   a read still running after N seconds is stopped (default 60)
//   TARK_BENCH_READER=PROGRAM   another build of telemetry_read_file, measured beside this one
//
// Both copy (nearly) every byte of the file from the page cache, cat into a buffer it reuses,
// the reader into its buffer and its windows on the sample tables, placed where the kernel
// copies fastest; what the reader spends beyond that copy is its work per box, sample or line:
// some 3 instructions an 8-byte box, some 23 a sample without a line. The 2 M-sample table is
// the case that stays above 1.5 times cat (about 2.6 times): each of its 2 M samples holds a
// 28-byte line, and for every one the reader reads the size and the length, looks for LF and
// NUL in the text, works out the time and hands out the line and its bytes, some 180
// instructions (about 15 ns) against the 9 ns cat spends copying the sample's 34 bytes. At
// 1.5 times cat the reader would have 4.5 ns, some 50 instructions, for all of that.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile_recording.h"

extern char** environ;

namespace {

struct ProcessCost {
    double cpuSeconds = 0;
    bool finished = false;
};

double LimitSeconds() {
    const char* text = std::getenv("TARK_BENCH_READ_LIMIT_S");
    return text ? std::atof(text) : 60.0;
}

// Runs argv with its output into `output` (thrown away by default); stops it after `limit`
// seconds.
ProcessCost Run(const std::vector<std::string>& argv, double limit,
                const char* output = "/dev/null") {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessCost cost;
    if (spawned != 0)
        return cost;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            limit) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    cost.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return cost;
}

std::string ReaderProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "telemetry_read_file")
        .string();
}

const char* OtherReaderProgram() {
    return std::getenv("TARK_BENCH_READER");
}

void BM_ReadHostileTelemetry(benchmark::State& state) {
    const HostileRecording& file = HostileRecordings().at(size_t(state.range(0)));
    const std::filesystem::path dir = std::filesystem::path(TARK_BENCH_DATA_DIR) / "hostile";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / file.name).string();
    std::string error;
    if (!std::filesystem::exists(path) && !WriteHostileRecording(file.name, path, 1.0, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double limit = LimitSeconds();
    // Both read the file once first, so that both find it in the page cache.
    Run({"cat", path}, limit);
    double reader = 0, cat = 0, other = 0;
    bool finished = true, otherFinished = true;
    for (auto _ : state) {
        const ProcessCost read = Run({ReaderProgram(), path}, limit);
        const ProcessCost copy = Run({"cat", path}, limit);
        reader += read.cpuSeconds;
        cat += copy.cpuSeconds;
        finished = finished && read.finished;
        if (OtherReaderProgram()) {
            const ProcessCost before = Run({OtherReaderProgram(), path}, limit);
            other += before.cpuSeconds;
            otherFinished = otherFinished && before.finished;
        }
    }
    // What the reader found, from one more run of it.
    const std::string said = path + ".lines";
    Run({ReaderProgram(), path}, limit, said.c_str());
    std::ifstream in(said);
    std::string found;
    std::getline(in, found);
    const double n = double(state.iterations());
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    state.counters["read_cpu_ms"] = reader / n * 1e3;
    state.counters["cat_cpu_ms"] = cat / n * 1e3;
    state.counters["ratio_to_cat"] = cat > 0 ? reader / cat : 0;
    if (OtherReaderProgram()) {
        state.counters["other_cpu_ms"] = other / n * 1e3;
        state.counters["other_ratio_to_cat"] = cat > 0 ? other / cat : 0;
        if (!otherFinished)
            state.counters["other_stopped_at_limit"] = 1;
    }
    state.SetLabel(std::string(file.what) + ": " +
                   (finished ? found : "read stopped at the time limit"));
}
BENCHMARK(BM_ReadHostileTelemetry)
    ->DenseRange(0, 4)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
