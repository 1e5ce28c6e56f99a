#pragma once

#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Start-up as a person sees it: from the launch of the process (its parent passes the moment
// in TARK_BENCH_LAUNCH_NS, CLOCK_MONOTONIC) to the first window painted on the screen, that is
// until the X server gives back the window's pixels as the window painted them.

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

// A grid of points of `window` as the X server has them; empty without an X server.
inline std::vector<uint32_t> ServerPixels(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || window->width() <= 0 || window->height() <= 0) {
        return {};
    }
    const int width = window->width();
    const int height = window->height();
    xcb_connection_t* connection = x11->connection();
    const xcb_get_image_cookie_t cookie = xcb_get_image(
        connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window->winId()), 0, 0,
        static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return {};
    }
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
    const int length = xcb_get_image_data_length(reply) / 4;
    std::vector<uint32_t> grid;
    for (int y = height / 32; y < height; y += std::max(1, height / 16)) {
        for (int x = width / 32; x < width; x += std::max(1, width / 16)) {
            grid.push_back(y * width + x < length ? pixels[y * width + x] & 0xFFFFFFu : 0u);
        }
    }
    std::free(reply);
    return grid;
}

// Installed on the application: at the first paint of a top-level window it waits until the
// X server shows that paint, prints "startup_ms N libraries N helpers N" and ends the process.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget != nullptr && widget->isWindow()) {
                seen_ = true;
                window_ = widget;
                // What the server shows there before this paint reaches it.
                before_ = ServerPixels(widget);
                // Once this paint has been flushed to the window.
                QTimer::singleShot(0, this, [this] { CheckServer(); });
            }
        }
        return false;
    }

private:
    void CheckServer() {
        if (!before_.empty() && ServerPixels(window_) == before_ && ++checks_ < 2000) {
            QTimer::singleShot(1, this, [this] { CheckServer(); });
            return;
        }
        const char* launch = std::getenv("TARK_BENCH_LAUNCH_NS");
        const double ms = launch ? (MonotonicNs() - std::atoll(launch)) / 1e6 : -1.0;
        std::printf("startup_ms %.1f libraries %d helpers %d checks %d\n", ms, LoadedLibraries(),
                    ChildProcesses(), checks_ + 1);
        std::fflush(stdout);
        std::_Exit(0);
    }

    bool seen_ = false;
    QWidget* window_ = nullptr;
    std::vector<uint32_t> before_;
    int checks_ = 0;
};
