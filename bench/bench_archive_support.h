#pragma once

// What the archive benchmarks share: whole commands run as processes and timed side by side,
// the tool beside the benchmark, and the inputs written once into the build tree.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_archive {

struct Run {
    bool ok = false;
    double seconds = 0;  // wall time, from fork to the end of the process
    std::string output;  // its standard output
};

// Runs `args` (args[0] a path, or a name looked up in PATH) to its end.
inline Run RunCommand(const std::vector<std::string>& args, bool keepOutput = false) {
    Run run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        if (keepOutput) {
            run.output.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The tool built beside the benchmark.
inline std::string ToolPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "tark810-tool").string();
}

// Makes `folder` by `command` once: a stamp beside it says it is whole, so a run killed while
// writing starts again.
inline bool MadeOnce(const std::string& folder, const std::vector<std::string>& command) {
    const std::string stamp = folder + ".complete";
    if (std::filesystem::exists(stamp)) {
        return true;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
    std::fprintf(stderr, "writing %s once ...\n", folder.c_str());
    if (!RunCommand(command).ok) {
        std::fprintf(stderr, "cannot write %s\n", folder.c_str());
        return false;
    }
    if (FILE* file = std::fopen(stamp.c_str(), "wb")) {
        std::fclose(file);
    }
    return true;
}

}  // namespace bench_archive
