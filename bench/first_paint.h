#pragma once

#include <time.h>
#include <unistd.h>

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// Start-up as a person sees it: from the launch of the process (its parent passes the moment
// in TARK_BENCH_LAUNCH_NS, CLOCK_MONOTONIC) to the first window painted on the screen.

inline int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The shared libraries mapped into this process.
inline int LoadedLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> libraries;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            libraries.insert(line.substr(slash));
        }
    }
    return static_cast<int>(libraries.size());
}

// Processes this one has started (the web engine's helpers).
inline int ChildProcesses() {
    int count = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) {
            continue;
        }
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 > text.size()) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        count += ppid == self;
    }
    return count;
}

// Installed on the application: at the first paint of a top-level window it prints
// "startup_ms N libraries N helpers N" and ends the process.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget != nullptr && widget->isWindow()) {
                seen_ = true;
                // Once this paint has been flushed to the window.
                QTimer::singleShot(0, [] {
                    const char* launch = std::getenv("TARK_BENCH_LAUNCH_NS");
                    const double ms = launch ? (MonotonicNs() - std::atoll(launch)) / 1e6 : -1.0;
                    std::printf("startup_ms %.1f libraries %d helpers %d\n", ms, LoadedLibraries(),
                                ChildProcesses());
                    std::fflush(stdout);
                    std::_Exit(0);
                });
            }
        }
        return false;
    }

private:
    bool seen_ = false;
};
