// Start-up of the installed-style viewer program against a bare Qt window, as a person sees it:
// from the launch of the process to its first window's pixels on the X server, read back from
// the server by this process, which plays no part in either start.
//
// Each round launches the viewer (build/bin/tark810, first start: its password window) and the
// bare window (bench_bare_window) once each, in alternating order, each with a settings folder
// of its own. Before a launch the whole screen is read back; once the program maps its first
// top-level window, the window's rectangle is read back until it differs from what the screen
// showed there before. The program is then ended. Nothing else runs on the X server.
//
// Run it from the build tree: build/bin/bench_startup (Xvfb comes with the project's packages;
// an X server of its own is started when DISPLAY is not set).
// Environment: TARK_BENCH_STARTS (pairs, default 20), TARK_BENCH_VIEWER (another build of the
// viewer to time, with its settings description beside it).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

pid_t g_xServer = -1;

bool StartXServer() {
    if (std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0') {
        return true;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return false;
    }
    g_xServer = fork();
    if (g_xServer == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char number[32] = {};
    const ssize_t got = read(pipeFds[0], number, sizeof number - 1);
    close(pipeFds[0]);
    if (got <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
    std::fprintf(stderr, "X server %s (Xvfb)\n", display.c_str());
    return true;
}

// The screen's pixels, read back whole.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

class Watcher {
public:
    Watcher() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, screen_->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~Watcher() { xcb_disconnect(connection_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool Ok() const { return screen_ != nullptr; }

    ScreenPicture Screen() {
        ScreenPicture picture;
        picture.width = screen_->width_in_pixels;
        picture.height = screen_->height_in_pixels;
        picture.pixels = Read(screen_->root, 0, 0, picture.width, picture.height);
        return picture;
    }

    // Drops the events of windows that came before.
    void Drain() {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        }
    }

    // The first top-level window mapped from now on; 0 when none came in time.
    xcb_window_t WaitForMap(int64_t deadline) {
        while (MonotonicNs() < deadline) {
            Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)};
            if (!event) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                return reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window;
            }
        }
        return 0;
    }

    // Reads `window` back until a grid of its points differs from what `before` showed under
    // it; false when it did not change in time.
    bool WaitForPaint(xcb_window_t window, const ScreenPicture& before, int64_t deadline) {
        while (MonotonicNs() < deadline) {
            Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(
                connection_, xcb_get_geometry(connection_, window), nullptr)};
            Reply<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0),
                nullptr)};
            if (!geometry || !place) {
                return false;  // the window went
            }
            const int width = std::min<int>(geometry->width, before.width - place->dst_x);
            const int height = std::min<int>(geometry->height, before.height - place->dst_y);
            if (width > 0 && height > 0 && place->dst_x >= 0 && place->dst_y >= 0) {
                const std::vector<uint32_t> now = Read(window, 0, 0, width, height);
                for (int y = height / 32; y < height && !now.empty();
                     y += std::max(1, height / 16)) {
                    for (int x = width / 32; x < width; x += std::max(1, width / 16)) {
                        const uint32_t under =
                            before.pixels[size_t(place->dst_y + y) * before.width +
                                          size_t(place->dst_x + x)];
                        if (((now[size_t(y) * width + x] ^ under) & 0xFFFFFFu) != 0) {
                            return true;
                        }
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return false;
    }

private:
    std::vector<uint32_t> Read(xcb_drawable_t drawable, int x, int y, int width, int height) {
        Reply<xcb_get_image_reply_t> image{xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), ~0u),
            nullptr)};
        if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) {
            return {};
        }
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        return std::vector<uint32_t>(data, data + size_t(width) * height);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// Launch to the first window's pixels on the server, in milliseconds; negative on failure.
double TimeOneStart(Watcher& watcher, const std::string& program) {
    const ScreenPicture before = watcher.Screen();
    watcher.Drain();
    char config[] = "/tmp/tark-bench-start-XXXXXX";
    if (mkdtemp(config) == nullptr) {
        return -1;
    }
    const int64_t launch = MonotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        setenv("XDG_CONFIG_HOME", config, 1);
        // The bare window stays until it is ended instead of timing itself.
        setenv("TARK_BENCH_WATCHED", "1", 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int64_t deadline = launch + int64_t(20) * 1000000000;
    double ms = -1;
    const xcb_window_t window = watcher.WaitForMap(deadline);
    if (window != 0 && watcher.WaitForPaint(window, before, deadline)) {
        ms = (MonotonicNs() - launch) / 1e6;
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(config, ignored);
    // The server forgets the window before the next start reads the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ms;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path bin = (ec ? fs::path(argv[0]) : self).parent_path();
    const char* otherViewer = std::getenv("TARK_BENCH_VIEWER");
    const std::string viewer =
        otherViewer != nullptr && *otherViewer != '\0' ? otherViewer : (bin / "tark810").string();
    const std::string bare = (bin / "bench_bare_window").string();
    const char* pairsText = std::getenv("TARK_BENCH_STARTS");
    const int pairs = std::clamp(pairsText ? std::atoi(pairsText) : 20, 1, 200);
    if (!StartXServer()) {
        return 1;
    }
    int status = 1;
    {
        Watcher watcher;
        if (!watcher.Ok()) {
            std::fprintf(stderr, "no X server to watch\n");
        } else {
            std::vector<double> viewerMs;
            std::vector<double> bareMs;
            for (int i = 0; i < pairs; ++i) {
                for (int which = 0; which < 2; ++which) {
                    const bool isViewer = (which == 0) == (i % 2 == 0);
                    const double ms = TimeOneStart(watcher, isViewer ? viewer : bare);
                    if (ms > 0) {
                        (isViewer ? viewerMs : bareMs).push_back(ms);
                    } else {
                        std::fprintf(stderr, "%s: no painted window\n",
                                     isViewer ? "viewer" : "bare window");
                    }
                }
            }
            auto range = [](const std::vector<double>& values) {
                char text[64] = "-";
                if (!values.empty()) {
                    std::snprintf(text, sizeof text, "%.1f-%.1f",
                                  *std::min_element(values.begin(), values.end()),
                                  *std::max_element(values.begin(), values.end()));
                }
                return std::string(text);
            };
            std::printf(
                "Start-up, launch to the first window's pixels read back from the X server, %d "
                "alternating pairs:\n",
                pairs);
            std::printf("  viewer (password window)  median %6.1f ms  (%s, %zu runs)\n",
                        Median(viewerMs), range(viewerMs).c_str(), viewerMs.size());
            std::printf("  bare Qt window            median %6.1f ms  (%s, %zu runs)\n",
                        Median(bareMs), range(bareMs).c_str(), bareMs.size());
            if (Median(bareMs) > 0) {
                std::printf("  viewer / bare Qt window   %.2fx\n",
                            Median(viewerMs) / Median(bareMs));
            }
            status = viewerMs.empty() || bareMs.empty() ? 1 : 0;
        }
    }
    if (g_xServer > 0) {
        kill(g_xServer, SIGTERM);
        waitpid(g_xServer, nullptr, 0);
    }
    return status;
}
