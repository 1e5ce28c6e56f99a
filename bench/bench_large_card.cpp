// A card of 10,000 and of 100,000 recordings in the viewer window: opened twice through the
// folder window (browse, scan, list, "play") into the main list, with the playing of its first
// recording and the background reading that follow. Printed per size: the longest time the window's
// thread did not come back to its event loop (what a click waits for at worst) and the process's
// peak memory, against `tark810-tool scan` of the same card (its whole run and its peak memory),
// measured in the same run. Each part runs as a process of its own, so that each peak is its own.
//
// The card is written once into the build tree: empty files under the camera's names (the
// scan and the lists read names only), a rear file beside every normal recording, and a real
// recording with telemetry first, so that the open command plays it and the trip's reading
// rewrites the main list's rows as it does on a real card.
// The card of one recording shows what opening and playing that recording costs by itself,
// whatever the size of the list. TARK_BENCH_CARD_SIZES="1 10000 100000" chooses the sizes;
// TARK_BENCH_STALL_TRACE=1 makes the window part print every stall over 15 ms as it happens.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "bench_media_common.h"
#include "bench_viewer_support.h"
#include "controls/skin_list_ctrl.h"
#include "demo_recording.h"
#include "folders/open_dlg.h"
#include "password/password_hash.h"
#include "platform/browse_for_folder.h"
#include "platform/message_box.h"
#include "skin/control_kind_table.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/web_engine_setup.h"
#include "trip_view/trip_view.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes the card of `count` recordings once; returns its folder.
std::string LargeCard(int count) {
    const std::filesystem::path dir =
        std::filesystem::path(TARK_BENCH_DATA_DIR) / ("large_card_" + std::to_string(count));
    const std::filesystem::path stamp = dir / ".complete-with-a-recording-first";
    if (std::filesystem::exists(stamp)) {
        return dir.string();
    }
    std::fprintf(stderr, "writing a card of %d recordings to %s ...\n", count,
                 dir.string().c_str());
    std::filesystem::remove_all(dir);
    for (const char* sub : {"RECORD/NORMAL", "RECORD/EVENT", "RECORD/PARKING"}) {
        std::filesystem::create_directories(dir / sub);
    }
    // One-minute recordings in drives of 20 to 40 minutes, one event in twelve, a parking
    // recording after each drive.
    struct tm day {};
    day.tm_year = 2020 - 1900;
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
        const std::string path = (dir / "RECORD" / folder / name).string();
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fclose(file);
        }
    };
    while (written < count) {
        const int minutes = 20 + (drive * 7) % 21;
        for (int m = 0; m < minutes && written < count; ++m, at += 60) {
            const bool event = (written % 12) == 5;
            touch(event ? "EVENT" : "NORMAL", at, 'F');
            if (!event) {
                touch("NORMAL", at, 'R');
            }
            ++written;
        }
        if (written < count) {
            touch("PARKING", at + 600, 'F');
            ++written;
        }
        at += 3 * 3600 + (drive % 5) * 600;
        ++drive;
    }
    DemoRecordingSpec first;
    first.path = (dir / "RECORD/NORMAL/20200101_070000_F.mp4").string();
    first.start = DemoLocalTime{2020, 1, 1, 7, 0, 0};
    std::string error;
    if (!WriteDemoRecording(first, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", first.path.c_str(), error.c_str());
        return std::string();
    }
    if (FILE* file = std::fopen(stamp.string().c_str(), "wb")) {
        std::fclose(file);
    }
    return dir.string();
}

struct ProcessRun {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    std::string output;  // the child's standard output
};

// Runs `args` to its end; its wall time, peak memory and standard output.
ProcessRun RunProcess(const std::vector<std::string>& args, bool keepOutput) {
    ProcessRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return run;
    }
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        if (keepOutput) {
            run.output.append(buffer, static_cast<size_t>(n));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The longest gap between two turns of the event loop of this thread, measured by a timer
// due every millisecond.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (std::getenv("TARK_BENCH_STALL_TRACE") &&
                now - last_ > std::chrono::milliseconds(15)) {
                std::fprintf(stderr, "stall %.1f ms at %.3f s\n",
                             std::chrono::duration<double, std::milli>(now - last_).count(),
                             std::chrono::duration<double>(now.time_since_epoch()).count());
            }
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void Start() {
        last_ = Clock::now();
        longest_ = {};
        timer_.start();
    }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

void ClickControl(CSkinDialog& dialog, const char* name) {
    const uint32_t id = dialog.Skin()->FindControlId(kSkinImgButton, QString::fromLatin1(name));
    SendMessage(&dialog, WM_COMMAND, MakeWParam(id, BN_CLICKED),
                PointerToLParam(dialog.FindControl(kSkinImgButton, QString::fromLatin1(name))));
}

CSkinListCtrl* ListOf(CSkinDialog& dialog) {
    return qobject_cast<CSkinListCtrl*>(
        dialog.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
}

// The resident memory now, in MB (traced only).
void TraceMemory(const char* when) {
    if (std::getenv("TARK_BENCH_STALL_TRACE") == nullptr) {
        return;
    }
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    std::fprintf(stderr, "resident %.1f MB %s\n",
                 static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
                     (1024.0 * 1024.0),
                 when);
}

// The window part: prints "stall_ms <longest>" and returns 0 when the card went through.
int RunWindow(const QString& card, int count) {
    PrepareWebEngine();
    BenchApplication();
    CTARK810App::RegisterControlKinds();
    SetPasswordHashCost(PasswordHashCost::MinimumForTests);
    CMapCtrl::SetConnectionProbe([] { return true; });
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    SetBrowseForFolderHandler([card](const BrowseForFolderRequest&) { return card; });

    BenchProgram program;
    if (!program.Ok()) {
        std::fprintf(stderr, "no built viewer program folder\n");
        return 1;
    }
    auto window = std::make_unique<CTARK810Dlg>(program.Executable());
    AnswerPasswordWindows();
    window->InitDialog();
    if (!window->Ready()) {
        std::fprintf(stderr, "the window did not start\n");
        return 1;
    }
    window->show();
    SpinUntil([] { return false; }, 1500);  // the maps' pages and the first paint

    TraceMemory("at the start");
    StallProbe probe;
    probe.Start();
    // Twice: the second time the main list has the card already, as when the user opens it
    // again.
    const auto start = Clock::now();
    for (int pass = 0; pass < 2; ++pass) {
        bool handedOver = false;
        // Answers the folder window once its list holds the card: "play" with nothing
        // selected.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* open = dynamic_cast<COpenDlg*>(QApplication::activeModalWidget());
            if (open == nullptr || open->Skin() == nullptr) {
                return;
            }
            CSkinListCtrl* found = ListOf(*open);
            if (found != nullptr && found->GetItemCount() == count) {
                TraceMemory("with the folder window's list");
                answer.stop();
                handedOver = true;
                ClickControl(*open, "play");
            }
        });
        answer.start(20);
        ClickControl(*window, "open");  // runs the folder window to its end
        CSkinListCtrl* list = ListOf(*window);
        const bool listed = SpinUntil(
            [&] {
                return list != nullptr && list->GetItemCount() == count && !window->Filling() &&
                       !window->Trips()->Reading();
            },
            600000);
        TraceMemory("with the main list");
        SpinUntil([] { return false; }, 1000);  // whatever the reading left queued
        TraceMemory("a second later");
        if (!handedOver || !listed) {
            std::fprintf(stderr, "the card did not reach the main list (%d of %d)\n",
                         list != nullptr ? list->GetItemCount() : -1, count);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("stall_ms %.1f\nseconds %.2f\n", probe.LongestMs(), seconds);
    std::fflush(stdout);
    // The process ends here: tearing the window down is not what is measured.
    _exit(0);
}

double Field(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string word;
    while (lines >> word) {
        double value = 0;
        if (word == key && lines >> value) {
            return value;
        }
    }
    return -1;
}

std::vector<int> Sizes() {
    std::vector<int> sizes;
    const char* text = std::getenv("TARK_BENCH_CARD_SIZES");
    std::istringstream words(text != nullptr ? text : "1 10000 100000");
    int size = 0;
    while (words >> size) {
        if (size > 0) {
            sizes.push_back(size);
        }
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window") {
        return RunWindow(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string tool = (std::filesystem::path(self).parent_path() / "tark810-tool").string();
    std::printf(
        "The card opened twice in the window; its longest stall against the tool's whole "
        "scan, its peak memory against the tool's.\n");
    std::printf("%9s  %12s %12s %12s  %10s %10s %8s\n", "cards", "longest", "tool scan",
                "stall/scan", "peak MB", "tool MB", "ratio");
    int failures = 0;
    for (int count : Sizes()) {
        const std::string card = LargeCard(count);
        if (card.empty()) {
            ++failures;
            continue;
        }
        const ProcessRun scan = RunProcess({tool, "scan", card}, false);
        const ProcessRun window = RunProcess({self, "--window", card, std::to_string(count)}, true);
        if (!scan.ok || !window.ok) {
            std::printf("%9d  failed (tool %s, window %s)\n", count, scan.ok ? "ok" : "failed",
                        window.ok ? "ok" : "failed");
            ++failures;
            continue;
        }
        const double stallMs = Field(window.output, "stall_ms");
        std::printf("%9d  %9.1f ms %9.1f ms %12.3f  %10.1f %10.1f %8.2f   (window part %.1f s)\n",
                    count, stallMs, scan.seconds * 1000, stallMs / (scan.seconds * 1000),
                    window.peakKb / 1024.0, scan.peakKb / 1024.0,
                    static_cast<double>(window.peakKb) / static_cast<double>(scan.peakKb),
                    Field(window.output, "seconds"));
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
