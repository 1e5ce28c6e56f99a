// Playing in the real viewer window and full screen, measured as whole processes side by side.
//
// The runner writes the recordings once into the build tree, starts X servers of its own (Xvfb
// of 1920x1080 and of 3840x2160, each with openbox) and then, in alternating rounds, runs each
// case as a process tree of its own and takes its CPU time (user + system of every process in
// the tree, the web engine's helpers included), the CPU time the X server it draws on spent
// meanwhile (read from the server's /proc stat before and after: at full screen the server does
// much of the copying) and its peak memory (the tree's summed proportional set size, sampled
// every 100 ms):
//   - the decode floor: gst-launch-1.0 demuxing, parsing and decoding the same video streams
//     and the front's sound into sinks that keep time, and nothing else;
//   - the viewer: this program started again as the viewer window (the main window with the
//     built default skin, its password window answered), playing the recording from its list;
//     in the window, and full screen (F11 pressed on the playing window through xdotool; the
//     case counts only when the front's picture then covers the screen, else its row says "not
//     measured");
//   - the viewer with its frames painted by Qt (TARK_VIDEO_SHM=0), where otherwise the X
//     server reads them from shared memory itself;
//   - mpv, where installed, playing the same files: into windows of the viewer's picture sizes,
//     and full screen on the same screens, the rear put into the front's picture by mpv's own
//     filter graph (--lavfi-complex overlay, a quarter of the front's width);
//   - the slow machine: the 4K H.265 front with its 1080p rear on two cores (taskset -c 0,1).
// Each viewer run counts, per channel, the frames due by the clock, painted, and dropped by the
// frame sink, and the average lag of the front's picture last rendered behind the clock (both
// read from the frame sinks' own statistics). A start-up part times launch to the first
// painted window for the viewer against a bare Qt window (bench_bare_window).
//
// Run it from the build tree: build/bin/bench_playback_window (Xvfb and openbox come with the
// project's packages; mpv, the reference player, with scripts/install-deps.sh --bench).
// Environment: TARK_BENCH_SECONDS (length of the 1080p and 640x360 recordings, default 60; a
// quick run takes 10), TARK_BENCH_UHD_SECONDS (the 4K recording, default 20),
// TARK_BENCH_ROUNDS (default 3), TARK_BENCH_STARTS (start-up pairs, default 9),
// TARK_BENCH_ONLY (a word of the case names: only the cases that contain it),
// TARK_BENCH_SKIP (words, comma-separated: not the cases that contain one of them),
// TARK_BENCH_MPV_VO (mpv's video output, default x11).
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "bench_viewer_support.h"
#include "controls/edit_ex.h"
#include "controls/vrk_viewer.h"
#include "demo_recording.h"
#include "first_paint.h"
#include "password/password_hash.h"
#include "platform/control_id.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "playback/channel_graph.h"
#include "playback/graph_core.h"
#include "playback/vrk_player.h"
#include "skin/control_kind_table.h"
#include "telemetry/web_engine_setup.h"

namespace fs = std::filesystem;

namespace {

// The text goes through atoi, so text without a leading number counts as 0. A value outside
// low..high is replaced by the fallback, not clamped: TARK_BENCH_ROUNDS=25 with a range of 1 to 20
// gives the default 3.
int EnvInt(const char* name, int fallback, int low, int high) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : fallback;
    return value >= low && value <= high ? value : fallback;
}

// A variable that is set but empty counts as unset and gives the fallback.
std::string EnvText(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    return text && *text ? text : fallback;
}

// ---------------------------------------------------------------------------------------------
// The viewer side: this program as the viewer window.

// The viewer's program folder: its settings description, the built skin pack and pictures.
class ProgramFolder {
public:
    // Needs the application object, since the source folder comes from applicationDirPath(). The
    // && chain stops at the first step that fails, so ok_ is true only when both copies and the
    // link were made. The skin is linked, not copied, so the folder holds no second set of it.
    ProgramFolder() {
        const QString bin = QCoreApplication::applicationDirPath();
        ok_ = QFile::copy(bin + QStringLiteral("/tark810.vrk"),
                          dir_.path() + QStringLiteral("/tark810.vrk")) &&
              QFile::link(bin + QStringLiteral("/skin"), dir_.path() + QStringLiteral("/skin")) &&
              QFile::copy(bin + QStringLiteral("/tark810.xml"),
                          Executable() + QStringLiteral(".xml"));
    }
    bool Ok() const { return ok_; }
    // A path inside the temporary folder that gives the window its program location. The
    // constructor puts no program there, just the .xml file named after it.
    QString Executable() const { return dir_.path() + QStringLiteral("/tark810"); }

private:
    // Removes the folder when the object goes, so the object has to outlive the window that was
    // given the path.
    QTemporaryDir dir_;
    bool ok_ = false;
};

struct ViewerOptions {
    QString front;
    int seconds = 60;
    float rate = 1.0f;
    int fps = 30;
    bool showMap = false;
    bool startupOnly = false;
    bool fullScreen =
        false;  // F11 once playing; measured only if the picture then fills the screen
};

// What the frame sinks of the playing graph say: frames rendered and dropped, and how far the
// picture last rendered stands behind the clock. Read from the outside of the graph (each
// sink's statistics and its last rendered sample), so that any version of the graph is
// measured the same way.
class SinkWatch {
public:
    SinkWatch() = default;
    SinkWatch(const SinkWatch&) = delete;
    SinkWatch& operator=(const SinkWatch&) = delete;
    ~SinkWatch() { Release(); }

    // The elements are held: the player may let go of its graph before the last reading.
    void Attach(GstElement* pipeline) {
        Release();
        if (pipeline == nullptr) {
            return;
        }
        pipeline_ = GST_ELEMENT(gst_object_ref(pipeline));
        GstIterator* it = gst_bin_iterate_sinks(GST_BIN(pipeline));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            if (GST_IS_APP_SINK(element)) {
                g_object_set(element, "enable-last-sample", TRUE, nullptr);
                sinks_.push_back(GST_ELEMENT(gst_object_ref(element)));
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        // The front's sink first, as the graph names them.
        std::sort(sinks_.begin(), sinks_.end(), [](GstElement* a, GstElement* b) {
            return std::strlen(GST_ELEMENT_NAME(a)) < std::strlen(GST_ELEMENT_NAME(b));
        });
    }
    // The clock's running time, ns; -1 without a clock.
    int64_t ClockNs() const {
        if (pipeline_ == nullptr) {
            return -1;
        }
        GstClock* clock = gst_element_get_clock(pipeline_);
        if (clock == nullptr) {
            return -1;
        }
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        return static_cast<int64_t>(now - gst_element_get_base_time(pipeline_));
    }
    // The clock's running time minus that of the front's picture last rendered, ns.
    bool FrontLagNs(int64_t* lag) const {
        if (sinks_.empty()) {
            return false;
        }
        GstSample* sample = nullptr;
        g_object_get(sinks_[0], "last-sample", &sample, nullptr);
        if (sample == nullptr) {
            return false;
        }
        const GstSegment* segment = gst_sample_get_segment(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        bool ok = false;
        if (segment != nullptr && buffer != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const guint64 shown =
                gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            const int64_t now = ClockNs();
            if (GST_CLOCK_TIME_IS_VALID(shown) && now >= 0) {
                *lag = now - static_cast<int64_t>(shown);
                ok = true;
            }
        }
        gst_sample_unref(sample);
        return ok;
    }
    void Counts(size_t channel, guint64* rendered, guint64* dropped) const {
        *rendered = 0;
        *dropped = 0;
        if (channel >= sinks_.size()) {
            return;
        }
        GstStructure* stats = nullptr;
        g_object_get(sinks_[channel], "stats", &stats, nullptr);
        if (stats != nullptr) {
            gst_structure_get_uint64(stats, "rendered", rendered);
            gst_structure_get_uint64(stats, "dropped", dropped);
            gst_structure_free(stats);
        }
    }

private:
    void Release() {
        for (GstElement* sink : sinks_) {
            gst_object_unref(sink);
        }
        sinks_.clear();
        if (pipeline_ != nullptr) {
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
    }

    GstElement* pipeline_ = nullptr;
    std::vector<GstElement*> sinks_;
};

// Plays the recording in the viewer window and prints the frames painted per channel.
class PlayScript : public QObject {
public:
    // The zero timer puts off Start() until an event loop runs, which is the one that
    // window.exec() starts in RunViewer().
    PlayScript(CTARK810Dlg* window, ViewerOptions options)
        : window_(window), options_(std::move(options)) {
        QTimer::singleShot(0, this, [this] { Start(); });
    }

private:
    void Start() {
        // The window is ready once its password window has been answered and it shows.
        if (window_ == nullptr || !window_->Ready() || !window_->isVisible()) {
            if (++waits_ > 600) {
                std::printf("error the window did not start\n");
                std::fflush(stdout);
                std::_Exit(1);
            }
            QTimer::singleShot(50, this, [this] { Start(); });
            return;
        }
        if (window_->Player() == nullptr) {
            std::printf("error the window has no player\n");
            QCoreApplication::exit(1);
            return;
        }
        if (options_.showMap) {
            window_->OnMapView();
        }
        window_->Recordings().clear();
        window_->Recordings().push_back(options_.front);
        window_->FillRecordingList();
        window_->OnListDoubleClick(0, 0);
        CVrkPlayer* player = window_->Player();
        if (player->GetState() != CVrkPlayer::kPlaying) {
            std::printf("error the recording does not play\n");
            QCoreApplication::exit(1);
            return;
        }
        if (options_.rate != 1.0f) {
            player->SetRate(options_.rate);
        }
        if (CChannelGraph* graph = player->Graph(0); graph != nullptr && graph->Core()) {
            sinks_.Attach(graph->Core()->Pipeline());
        }
        if (!options_.fullScreen) {
            BeginMeasuring();
            return;
        }
        // Full screen as a person asks for it: the key on the focused window.
        window_->activateWindow();
        QTimer::singleShot(300, this, [this] {
            if (std::system("xdotool key F11") != 0) {
                std::printf("fullscreen no xdotool failed\n");
            }
            QTimer::singleShot(1500, this, [this] { CheckFullScreen(); });
        });
    }

    // Measured only when the front's picture then covers the screen.
    void CheckFullScreen() {
        CVrkViewer* viewer = window_->Player()->Viewer(0);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->geometry().size() : QSize();
        const QSize picture = viewer ? viewer->size() : QSize();
        const bool fills = viewer != nullptr && viewer->isVisible() &&
                           picture.width() * 100 >= screenSize.width() * 95 &&
                           picture.height() * 100 >= screenSize.height() * 95;
        std::printf("fullscreen %s picture %dx%d screen %dx%d\n", fills ? "yes" : "no",
                    picture.width(), picture.height(), screenSize.width(), screenSize.height());
        std::fflush(stdout);
        if (!fills) {
            window_->OnStop();
            window_->done(IDCANCEL);
            return;
        }
        BeginMeasuring();
    }

    void BeginMeasuring() {
        CVrkPlayer* player = window_->Player();
        for (int i = 0; i < 2; ++i) {
            if (CVrkViewer* viewer = player->Viewer(i)) {
                viewer->ResetFrameCounts();
            }
            sinks_.Counts(static_cast<size_t>(i), &renderedAtStart_[i], &droppedAtStart_[i]);
        }
        startPosition_ = player->GetPosition();
        lastPosition_ = startPosition_;
        startClockNs_ = sinks_.ClockNs();
        connect(&ticks_, &QTimer::timeout, this, [this] { Tick(); });
        ticks_.start(50);
        const int playMs = static_cast<int>(options_.seconds * 1000 / options_.rate);
        QTimer::singleShot(playMs + 1500, this, [this] { Finish(); });
    }

    void Tick() {
        CVrkPlayer* player = window_->Player();
        if (player->GetState() == CVrkPlayer::kPlaying) {
            lastPosition_ = std::max(lastPosition_, player->GetPosition());
            int64_t lag = 0;
            if (sinks_.FrontLagNs(&lag)) {
                lagSumNs_ += static_cast<double>(lag);
                lagMaxNs_ = std::max(lagMaxNs_, lag);
                ++lagSamples_;
            }
            lastClockNs_ = sinks_.ClockNs();
        } else {
            Finish();
        }
    }

    void Finish() {
        if (finished_) {
            return;
        }
        finished_ = true;
        ticks_.stop();
        CVrkPlayer* player = window_->Player();
        // Due by the clock where it is known (the position may follow the picture shown).
        int64_t due = (lastPosition_ - startPosition_) * options_.fps / 1000;
        if (startClockNs_ >= 0 && lastClockNs_ > startClockNs_) {
            due = static_cast<int64_t>(static_cast<double>(lastClockNs_ - startClockNs_) *
                                       options_.rate * options_.fps / 1e9);
        }
        std::printf("channels %d\n", player->GetChannelCount());
        std::printf("lag avg_ms %.1f max_ms %.1f samples %d\n",
                    lagSamples_ > 0 ? lagSumNs_ / lagSamples_ / 1e6 : 0.0,
                    static_cast<double>(lagMaxNs_) / 1e6, lagSamples_);
        for (int i = 0; i < player->GetChannelCount() && i < 2; ++i) {
            CVrkViewer* viewer = player->Viewer(i);
            if (viewer == nullptr) {
                continue;
            }
            guint64 rendered = 0;
            guint64 dropped = 0;
            sinks_.Counts(static_cast<size_t>(i), &rendered, &dropped);
            std::printf("frames %d due %lld received %lld shown %lld dropped %llu size %dx%d\n", i,
                        static_cast<long long>(due),
                        static_cast<long long>(viewer->FramesReceived()),
                        static_cast<long long>(viewer->FramesShown()),
                        static_cast<unsigned long long>(dropped - droppedAtStart_[i]),
                        viewer->width(), viewer->height());
        }
        std::fflush(stdout);
        window_->OnStop();
        window_->done(IDCANCEL);
    }

    QPointer<CTARK810Dlg> window_;
    ViewerOptions options_;
    QTimer ticks_;
    int64_t startPosition_ = 0;
    int64_t lastPosition_ = 0;
    bool finished_ = false;
    int waits_ = 0;
    SinkWatch sinks_;
    guint64 renderedAtStart_[2] = {};
    guint64 droppedAtStart_[2] = {};
    int64_t startClockNs_ = -1;
    int64_t lastClockNs_ = -1;
    double lagSumNs_ = 0;
    int64_t lagMaxNs_ = 0;
    int lagSamples_ = 0;
};

// The order of the declarations matters: the window is destroyed before the program folder it was
// given, and the script before the window it drives. The application object outlives them all.
int RunViewer(int argc, char** argv, const ViewerOptions& options) {
    // As the viewer's own main() does it.
    PrepareWebEngine();
    CTARK810App app(argc, argv);
    CTARK810App::RegisterControlKinds();
    InstallUserMessageBoxes();
    // The hash of the first start's password is not what this measures.
    SetPasswordHashCost(PasswordHashCost::MinimumForTests);
    FirstPaint firstPaint;
    // The filter is in place before the window exists, so the first paint cannot be missed.
    if (options.startupOnly) {
        app.installEventFilter(&firstPaint);
    }
    ProgramFolder program;
    if (!program.Ok()) {
        std::printf("error no program folder (is the skin built?)\n");
        return 1;
    }
    CTARK810Dlg window(program.Executable());
    std::unique_ptr<PlayScript> script;
    // A start-up run leaves the password window unanswered and plays nothing. In a playing run
    // both steps come before exec(), which does not return until the window is closed.
    if (!options.startupOnly) {
        AnswerPasswordWindows();
        script = std::make_unique<PlayScript>(&window, options);
    }
    window.exec();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The runner side.

struct Recording {
    std::string front;
    std::string rear;  // empty: one channel
    // Becomes part of GStreamer element names in DecodeChain(): "h264" gives h264parse and
    // avdec_h264.
    std::string frontCodec = "h264";
    std::string rearCodec = "h264";
    // Describes the front picture. RunAll() takes a width above 1920 as the sign of the 4K
    // recording and uses that recording's length.
    int width = 1920;
    int height = 1080;
};

// Returns true when the file is there afterwards. A file that exists is reused without a look at
// its length, size or codec, so a change to what is written needs another path or an emptied data
// folder.
bool WriteRecording(const fs::path& path, int seconds, int width, int height, DemoChannel channel,
                    DemoVideoCodec codec, DemoSound sound) {
    if (fs::exists(path)) {
        return true;
    }
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    fs::create_directories(path.parent_path());
    DemoRecordingSpec spec;
    spec.path = path.string();
    spec.durationMs = seconds * 1000;
    spec.width = width;
    spec.height = height;
    spec.fps = 30;
    spec.firstChannel = channel;
    spec.codec = codec;
    spec.sound = sound;
    spec.timeoutMs = 60 * 60 * 1000;
    std::string error;
    if (!WriteDemoRecording(spec, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// The recordings, named as the camera names them so that the window finds the rear file.
bool PrepareRecordings(int seconds, int uhdSeconds, Recording* hd, Recording* hdFront,
                       Recording* uhd, Recording* card) {
    const fs::path root = fs::path(TARK_BENCH_DATA_DIR) / "playback_window";
    const fs::path hdDir = root / ("hd_" + std::to_string(seconds) + "s");
    const fs::path uhdDir = root / ("uhd_" + std::to_string(uhdSeconds) + "s");
    const fs::path frontDir = root / ("hd_front_only_" + std::to_string(seconds) + "s");
    hd->front = (hdDir / "20260314_083000_F.mp4").string();
    hd->rear = (hdDir / "20260314_083000_R.mp4").string();
    uhd->front = (uhdDir / "20260314_090000_F.mp4").string();
    uhd->rear = (uhdDir / "20260314_090000_R.mp4").string();
    uhd->frontCodec = "h265";
    uhd->width = 3840;
    uhd->height = 2160;
    const fs::path cardDir = root / ("card360_" + std::to_string(seconds) + "s");
    card->front = (cardDir / "20260314_100000_F.mp4").string();
    card->rear = (cardDir / "20260314_100000_R.mp4").string();
    card->width = 640;
    card->height = 360;
    *hdFront = *hd;
    hdFront->front = (frontDir / "20260314_083000_F.mp4").string();
    hdFront->rear.clear();
    const bool ok = WriteRecording(hd->front, seconds, 1920, 1080, DemoChannel::kFront,
                                   DemoVideoCodec::kH264, DemoSound::kAac) &&
                    WriteRecording(hd->rear, seconds, 1920, 1080, DemoChannel::kRear,
                                   DemoVideoCodec::kH264, DemoSound::kNone) &&
                    WriteRecording(uhd->front, uhdSeconds, 3840, 2160, DemoChannel::kFront,
                                   DemoVideoCodec::kH265, DemoSound::kAac) &&
                    WriteRecording(uhd->rear, uhdSeconds, 1920, 1080, DemoChannel::kRear,
                                   DemoVideoCodec::kH264, DemoSound::kNone) &&
                    WriteRecording(card->front, seconds, 640, 360, DemoChannel::kFront,
                                   DemoVideoCodec::kH264, DemoSound::kAac) &&
                    WriteRecording(card->rear, seconds, 640, 360, DemoChannel::kRear,
                                   DemoVideoCodec::kH264, DemoSound::kNone);
    if (!ok) {
        return false;
    }
    fs::create_directories(frontDir);
    std::error_code ec;
    if (!fs::exists(hdFront->front)) {
        fs::create_symlink(hd->front, hdFront->front, ec);
    }
    return !ec;
}

// CPU time and memory of one process tree.
struct TreeResult {
    double cpuSeconds = 0;
    // Kept apart from cpuSeconds because the server is not part of the measured tree. It is 0 when
    // this program did not start the server.
    double xServerSeconds = 0;
    // The highest sum seen in one sample. PSS splits a shared page among the processes that map
    // it, so the sum counts it once; summed RSS counts it again in each process.
    double peakPssMb = 0;
    double peakRssMb = 0;
    // The exit code, or 128 plus the signal number when a signal ended the process.
    int status = -1;
    std::string output;
};

struct ProcessStat {
    int ppid = 0;
    double cpuSeconds = 0;
};

// Returns false when the process has gone or its line cannot be read. Callers rely on that, as
// processes may end between being listed and being read.
bool ReadStat(pid_t pid, ProcessStat* stat) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return false;
    }
    // The program name stands in parentheses and may itself hold spaces and parentheses, so the
    // fields are counted from the last one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field) {
        fields.push_back(field);
    }
    // After the name, index 0 is the state, 1 the parent, and 11 and 12 the user and system time,
    // so at least 13 fields are needed.
    if (fields.size() < 13) {
        return false;
    }
    stat->ppid = std::atoi(fields[1].c_str());
    // The times are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks make 3.0
    // s.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    stat->cpuSeconds = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick;
    return true;
}

// kB of the first line of `file` that starts with `key`.
double ProcKb(pid_t pid, const char* file, const char* key) {
    // A process that has gone leaves the stream unreadable and the result 0, so it adds nothing to
    // the caller's sum.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, length, key) == 0) {
            return std::atof(line.c_str() + length);
        }
    }
    return 0;
}

// Every process below `root`, and the orphans this process (a subreaper) took over.
std::vector<pid_t> TreeOf(pid_t root, const std::set<pid_t>& excluded) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        ProcessStat stat;
        if (ReadStat(std::atoi(name.c_str()), &stat)) {
            parents[std::atoi(name.c_str())] = stat.ppid;
        }
    }
    std::set<pid_t> tree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (excluded.count(pid) || tree.count(pid)) {
                continue;
            }
            if (tree.count(parent) || parent == getpid()) {
                tree.insert(pid);
                grew = true;
            }
        }
    }
    return {tree.begin(), tree.end()};
}

// The kernel adds a child to this figure once it has ended and been waited for, along with the
// descendants that child waited for. A running or unreaped process is missing, so RunTree() reaps
// everything before taking the difference.
double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The X servers and window managers this runner started: never part of a measured tree (the
// server's own CPU time is counted apart, for the server the case draws on).
std::set<pid_t> g_serverProcesses;

double CpuSecondsOf(pid_t pid) {
    ProcessStat stat;
    return pid > 0 && ReadStat(pid, &stat) ? stat.cpuSeconds : 0;
}

TreeResult RunTree(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& env, int timeoutS,
                   pid_t xServer = 0) {
    TreeResult result;
    char outputPath[] = "/tmp/tark-bench-XXXXXX";
    const int outputFd = mkstemp(outputPath);
    const double cpuBefore = ChildrenCpuSeconds();
    const double xBefore = CpuSecondsOf(xServer);
    const int64_t launch = MonotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(outputFd, STDOUT_FILENO);
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        setenv("TARK_BENCH_LAUNCH_NS", std::to_string(launch).c_str(), 1);
        std::vector<char*> args;
        args.reserve(command.size() + 1);
        for (const std::string& arg : command) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
    int status = 0;
    bool done = false;
    while (!done) {
        double pss = 0;
        double rss = 0;
        for (pid_t pid : TreeOf(child, g_serverProcesses)) {
            pss += ProcKb(pid, "smaps_rollup", "Pss:");
            rss += ProcKb(pid, "status", "VmRSS:");
        }
        result.peakPssMb = std::max(result.peakPssMb, pss / 1024.0);
        result.peakRssMb = std::max(result.peakRssMb, rss / 1024.0);
        for (int i = 0; i < 10 && !done; ++i) {
            done = waitpid(child, &status, WNOHANG) == child;
            if (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!done && std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
        }
    }
    // Helpers that outlived the main process are part of its tree: they are waited for (they
    // end when their parent has gone), then reaped, so their time is counted too.
    const auto helpersDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<pid_t> left = TreeOf(child, g_serverProcesses);
        left.erase(std::remove(left.begin(), left.end(), child), left.end());
        const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
        if (reaped > 0 && !g_serverProcesses.count(reaped)) {
            continue;
        }
        if (left.empty()) {
            break;
        }
        if (std::chrono::steady_clock::now() > helpersDeadline) {
            for (pid_t pid : left) {
                kill(pid, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    result.xServerSeconds = CpuSecondsOf(xServer) - xBefore;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream output(outputPath);
    std::stringstream text;
    text << output.rdbuf();
    result.output = text.str();
    close(outputFd);
    unlink(outputPath);
    return result;
}

// An X server of its own for each screen size (Xvfb), with a window manager (openbox, where
// installed) so that full screen is asked for and granted as on a desktop.
struct XScreen {
    std::string size;  // "1920x1080"
    std::string display;
    pid_t server = 0;
    pid_t windowManager = 0;
};

bool StartXScreen(const std::string& size, XScreen* screen) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return false;
    }
    screen->size = size;
    screen->server = fork();
    if (screen->server == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        const std::string geometry = size + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    g_serverProcesses.insert(screen->server);
    close(pipeFds[1]);
    char number[32] = {};
    const ssize_t got = read(pipeFds[0], number, sizeof number - 1);
    close(pipeFds[0]);
    if (got <= 0) {
        std::fprintf(stderr, "Xvfb %s did not start\n", size.c_str());
        return false;
    }
    screen->display = ":" + std::string(number, std::strcspn(number, "\n"));
    screen->windowManager = fork();
    if (screen->windowManager == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("DISPLAY", screen->display.c_str(), 1);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    g_serverProcesses.insert(screen->windowManager);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::fprintf(stderr, "X server %s (Xvfb %s)\n", screen->display.c_str(), size.c_str());
    return true;
}

void StopXScreen(const XScreen& screen) {
    for (pid_t pid : {screen.windowManager, screen.server}) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
}

bool HasProgram(const char* name) {
    // The name goes into the shell command without quotes, so it has to be a plain word.
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string DecodeChain(const std::string& path, const std::string& codec, bool sound, int index) {
    const std::string demuxer = "d" + std::to_string(index);
    std::string chain = "filesrc location=" + path + " ! qtdemux name=" + demuxer + " " + demuxer +
                        ". ! queue ! " + codec + "parse ! avdec_" + codec +
                        " ! fakesink sync=true ";
    if (sound) {
        // A player that plays sound cannot do less than decode it.
        chain += demuxer + ". ! queue ! aacparse ! avdec_aac ! fakesink sync=true ";
    }
    return chain;
}

// Whether `name` contains one of the comma-separated words of `skip`.
bool Skipped(const std::string& name, const std::string& skip) {
    std::istringstream words(skip);
    std::string word;
    while (std::getline(words, word, ',')) {
        // Empty words, as from a doubled comma, are passed over: an empty word is found in any
        // name and would skip every case.
        if (!word.empty() && name.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct Case {
    std::string name;
    std::string group;  // the recording: the floor and the mpv runs it is compared with
    enum Kind { kFloor, kViewer, kMpv } kind = kViewer;
    Recording recording;
    float rate = 1.0f;
    bool showMap = false;
    bool paintedByQt = false;  // frames copied into the window's picture, not put by the server
    std::string screen = "window";  // or "1920x1080", "3840x2160": full screen on that screen
    std::string cpus;               // taskset's list: the slow machine
};

bool FullScreen(const Case& c) {
    return c.screen != "window";
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

std::vector<std::string> CommandOf(const Case& c, const std::string& self, int seconds) {
    const Recording& r = c.recording;
    std::vector<std::string> command;
    if (!c.cpus.empty()) {
        command = {"taskset", "-c", c.cpus};
    }
    switch (c.kind) {
        case Case::kFloor: {
            std::string pipeline = DecodeChain(r.front, r.frontCodec, true, 0);
            if (!r.rear.empty()) {
                pipeline += DecodeChain(r.rear, r.rearCodec, false, 1);
            }
            command.insert(command.end(), {"gst-launch-1.0", "-q"});
            std::istringstream words(pipeline);
            std::string word;
            while (words >> word) {
                command.push_back(word);
            }
            return command;
        }
        case Case::kViewer: {
            command.insert(command.end(),
                           {self, "--viewer", r.front, "--seconds", std::to_string(seconds)});
            if (c.rate != 1.0f) {
                command.emplace_back("--rate");
                command.push_back(std::to_string(c.rate));
            }
            if (c.showMap) {
                command.emplace_back("--map");
            }
            if (FullScreen(c)) {
                command.emplace_back("--full-screen");
            }
            return command;
        }
        case Case::kMpv: {
            const std::string vo = EnvText("TARK_BENCH_MPV_VO", "x11");
            const std::string common =
                "mpv --no-config --really-quiet --ao=null --hwdec=no --vo=" + vo +
                " --length=" + std::to_string(seconds) + " --speed=" + std::to_string(c.rate);
            std::string script;
            if (FullScreen(c)) {
                // Full screen, one window: the rear goes into the front's picture as the
                // viewer's inset does (a quarter of the front's width, bottom right), by mpv's
                // own filter graph; the sound is decoded as it plays.
                script = common + " --fs " + Quoted(r.front);
                if (!r.rear.empty()) {
                    script += " --external-file=" + Quoted(r.rear) + " --lavfi-complex=" +
                              Quoted(
                                  "[vid2]scale=iw/4:ih/4[inset];"
                                  "[vid1][inset]overlay=W-w-24:H-h-24[vo];[aid1]anull[ao]");
                }
                command.insert(command.end(), {"sh", "-c", script});
                return command;
            }
            // Windows of the viewer's picture sizes: 832 x 468 in front, 240 x 135 behind.
            script = common + " --keepaspect=no --geometry=832x468+16+52 " + Quoted(r.front) + " &";
            if (!r.rear.empty()) {
                script += common + " --keepaspect=no --geometry=240x135+596+373 --no-border " +
                          Quoted(r.rear) + " &";
            }
            script += " wait";
            command.insert(command.end(), {"sh", "-c", script});
            return command;
        }
    }
    return {};
}

struct Sample {
    TreeResult tree;
    std::vector<std::string> frames;  // the viewer's frame lines
};

// Works on a copy, so the caller's order by rounds is kept. An even count gives the mean of the
// middle two: 1.0, 1.2, 1.4 and 2.0 give 1.3. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Shows lowest and highest as "12.3-12.9", or one number when both look the same once printed. The
// format has to take exactly one double.
std::string Range(const std::vector<double>& values, const char* format) {
    if (values.empty()) {
        return "-";
    }
    char low[32];
    char high[32];
    std::snprintf(low, sizeof low, format, *std::min_element(values.begin(), values.end()));
    std::snprintf(high, sizeof high, format, *std::max_element(values.begin(), values.end()));
    return std::string(low) == high ? low : std::string(low) + "-" + high;
}

void StartupPart(const std::string& self, int pairs, const std::string& display) {
    const std::string bare = (fs::path(self).parent_path() / "bench_bare_window").string();
    std::vector<double> viewer;
    std::vector<double> qt;
    std::string viewerDetail;
    std::string qtDetail;
    for (int i = 0; i < pairs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const bool viewerFirst = i % 2 == 0;
            const bool isViewer = (which == 0) == viewerFirst;
            QTemporaryDir config;
            const TreeResult run = isViewer
                                       ? RunTree({self, "--viewer", "-", "--startup"},
                                                 {{"XDG_CONFIG_HOME", config.path().toStdString()},
                                                  {"DISPLAY", display}},
                                                 60)
                                       : RunTree({bare}, {{"DISPLAY", display}}, 60);
            double ms = -1;
            std::sscanf(run.output.c_str(), "startup_ms %lf", &ms);
            if (ms > 0) {
                (isViewer ? viewer : qt).push_back(ms);
                (isViewer ? viewerDetail : qtDetail) = run.output.substr(0, run.output.find('\n'));
            }
        }
    }
    std::printf("\nStart-up, launch to the first painted window, %d alternating pairs:\n", pairs);
    std::printf("  viewer (password window)  median %7.1f ms  (%s)  %s\n", Median(viewer),
                Range(viewer, "%.0f").c_str(), viewerDetail.c_str());
    std::printf("  bare Qt window            median %7.1f ms  (%s)  %s\n", Median(qt),
                Range(qt, "%.0f").c_str(), qtDetail.c_str());
    if (Median(qt) > 0) {
        std::printf("  viewer / bare Qt window   %.2fx\n", Median(viewer) / Median(qt));
    }
}

// The frame lines of one run, as the table shows them: per channel due / shown (dropped), the
// lag of the picture behind the clock.
std::string FramesText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        int channel = 0;
        long long due = 0;
        long long received = 0;
        long long shown = 0;
        unsigned long long dropped = 0;
        double lagMs = 0;
        double maxMs = 0;
        const int got =
            std::sscanf(line.c_str(), "frames %d due %lld received %lld shown %lld dropped %llu",
                        &channel, &due, &received, &shown, &dropped);
        if (got >= 4) {
            text +=
                std::to_string(channel) + ": " + std::to_string(due) + "/" + std::to_string(shown);
            if (got == 5) {
                text += " (" + std::to_string(dropped) + " dropped)";
            }
            text += "  ";
        } else if (std::sscanf(line.c_str(), "lag avg_ms %lf max_ms %lf", &lagMs, &maxMs) == 2) {
            char lag[64];
            std::snprintf(lag, sizeof lag, "lag %.0f ms (max %.0f)  ", lagMs, maxMs);
            text += lag;
        } else if (line.rfind("fullscreen yes", 0) != 0) {
            text += line + "  ";
        }
    }
    return text;
}

int RunAll(const std::string& self) {
    // Orphaned helper processes of a measured tree come to this process and are counted.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int seconds = EnvInt("TARK_BENCH_SECONDS", 60, 5, 600);
    const int uhdSeconds = EnvInt("TARK_BENCH_UHD_SECONDS", 20, 5, 600);
    const int rounds = EnvInt("TARK_BENCH_ROUNDS", 3, 1, 20);
    const int starts = EnvInt("TARK_BENCH_STARTS", 9, 0, 50);
    const std::string only = EnvText("TARK_BENCH_ONLY", "");
    const std::string skip = EnvText("TARK_BENCH_SKIP", "");
    Recording hd;
    Recording hdFront;
    Recording uhd;
    Recording card;
    if (!PrepareRecordings(seconds, uhdSeconds, &hd, &hdFront, &uhd, &card)) {
        return 1;
    }
    std::map<std::string, XScreen> screens;
    for (const char* size : {"1920x1080", "3840x2160"}) {
        if (!StartXScreen(size, &screens[size])) {
            return 1;
        }
    }
    const bool mpv = HasProgram("mpv");
    using K = Case::Kind;
    std::vector<Case> cases;
    const auto add = [&](const std::string& name, const std::string& group, K kind,
                         const Recording& recording, const std::string& screen = "window") {
        Case c;
        c.name = name;
        c.group = group;
        c.kind = kind;
        c.recording = recording;
        c.screen = screen;
        cases.push_back(c);
        return &cases.back();
    };
    for (const auto& [label, group, recording] :
         {std::tuple<std::string, std::string, Recording>{"two channels", "hd2", hd},
          {"one channel", "hd1", hdFront}}) {
        add("floor, " + label, group, K::kFloor, recording);
        add("viewer, " + label, group, K::kViewer, recording);
        add("mpv, " + label, group, K::kMpv, recording);
        for (const char* size : {"1920x1080", "3840x2160"}) {
            add("viewer full screen " + std::string(size) + ", " + label, group, K::kViewer,
                recording, size);
            add("mpv full screen " + std::string(size) + ", " + label, group, K::kMpv, recording,
                size);
        }
    }
    add("viewer, two channels, map shown", "hd2", K::kViewer, hd)->showMap = true;
    add("viewer, two channels, painted by Qt", "hd2", K::kViewer, hd)->paintedByQt = true;
    add("floor, 640x360 card", "card", K::kFloor, card);
    add("viewer, 640x360 card", "card", K::kViewer, card);
    add("mpv, 640x360 card", "card", K::kMpv, card);
    add("floor, 4K H.265 + 1080p", "uhd", K::kFloor, uhd);
    add("viewer, 4K H.265 + 1080p", "uhd", K::kViewer, uhd);
    add("mpv, 4K H.265 + 1080p", "uhd", K::kMpv, uhd);
    add("viewer, 4K H.265 + 1080p at 2x", "uhd2x", K::kViewer, uhd)->rate = 2.0f;
    add("slow machine: viewer, 4K H.265 + 1080p on 2 cores", "slow", K::kViewer, uhd)->cpus = "0,1";
    cases.erase(
        std::remove_if(cases.begin(), cases.end(),
                       [&](const Case& c) {
                           return (c.kind == Case::kMpv && !mpv) ||
                                  (!only.empty() && c.name.find(only) == std::string::npos) ||
                                  Skipped(c.name, skip);
                       }),
        cases.end());
    const auto secondsOf = [&](const Case& c) {
        return c.recording.width > 1920 ? uhdSeconds : seconds;
    };

    std::map<std::string, std::vector<Sample>> samples;
    // Cases whose viewer has no full screen are not run again after the first round.
    std::set<std::string> notMeasured;
    for (int round = 0; round < rounds; ++round) {
        // Alternating order: what runs first in one round runs last in the next.
        std::vector<Case> order = cases;
        if (round % 2) {
            std::reverse(order.begin(), order.end());
        }
        for (const Case& c : order) {
            if (notMeasured.count(c.name)) {
                continue;
            }
            const int caseSeconds = secondsOf(c);
            const XScreen& screen = screens[FullScreen(c) ? c.screen : "1920x1080"];
            QTemporaryDir config;
            std::fprintf(stderr, "round %d: %s ...\n", round + 1, c.name.c_str());
            Sample sample;
            std::vector<std::pair<std::string, std::string>> env{
                {"XDG_CONFIG_HOME", config.path().toStdString()}, {"DISPLAY", screen.display}};
            if (c.paintedByQt) {
                env.emplace_back("TARK_VIDEO_SHM", "0");
            }
            sample.tree = RunTree(CommandOf(c, self, caseSeconds), env, caseSeconds * 3 + 120,
                                  c.kind == Case::kFloor ? 0 : screen.server);
            std::istringstream lines(sample.tree.output);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.rfind("fullscreen no", 0) == 0) {
                    notMeasured.insert(c.name);
                    sample.frames.push_back("not measured: F11 left the picture at " +
                                            line.substr(std::strlen("fullscreen no picture ")));
                } else if (line.rfind("frames", 0) == 0 || line.rfind("error", 0) == 0 ||
                           line.rfind("lag", 0) == 0) {
                    sample.frames.push_back(line);
                }
            }
            if (sample.tree.status != 0) {
                std::fprintf(stderr, "  exit status %d %s\n", sample.tree.status,
                             sample.tree.output.c_str());
            }
            samples[c.name].push_back(std::move(sample));
        }
    }

    std::printf(
        "\nPlaying %d s (1080p30, the 640x360 card) and %d s (4K), %d alternating rounds. CPU s = "
        "user + system of the whole process tree per 60 s of recording, the X server's own CPU "
        "apart; the ratios compare tree + X server, medians of the rounds' pairs. The floor "
        "decodes the video channels and the sound. Peak memory = the tree's summed PSS (summed "
        "RSS in brackets).\n",
        seconds, uhdSeconds, rounds);
    std::printf("%-52s %11s %9s %9s %8s %14s  %s\n", "case", "CPU s/60 s", "X server", "x floor",
                "x mpv", "peak MB", "frames (channel: due / shown)");
    for (const Case& c : cases) {
        const std::vector<Sample>& runs = samples[c.name];
        if (runs.empty()) {
            continue;
        }
        if (notMeasured.count(c.name)) {
            std::printf(
                "%-52s %s\n", c.name.c_str(),
                runs.front().frames.empty() ? "not measured" : runs.front().frames.front().c_str());
            continue;
        }
        const int caseSeconds = secondsOf(c);
        std::vector<double> cpu;
        std::vector<double> toFloor;
        std::vector<double> toMpv;
        std::vector<double> pss;
        std::vector<double> rss;
        std::vector<double> xCpu;
        std::string frames;
        for (size_t i = 0; i < runs.size(); ++i) {
            const TreeResult& mine = runs[i].tree;
            cpu.push_back(mine.cpuSeconds * 60.0 / caseSeconds);
            pss.push_back(mine.peakPssMb);
            rss.push_back(mine.peakRssMb);
            xCpu.push_back(mine.xServerSeconds * 60.0 / caseSeconds);
            const std::string group = c.group == "uhd2x" ? "uhd" : c.group;
            for (const Case& other : cases) {
                if (other.group != group || notMeasured.count(other.name)) {
                    continue;
                }
                const auto& theirs = samples[other.name];
                if (i >= theirs.size()) {
                    continue;
                }
                const double total = theirs[i].tree.cpuSeconds + theirs[i].tree.xServerSeconds;
                if (total <= 0) {
                    continue;
                }
                // The same frames at any rate: the whole recording's CPU time against theirs.
                const double ratio = (mine.cpuSeconds + mine.xServerSeconds) / total;
                if (other.kind == Case::kFloor) {
                    toFloor.push_back(ratio);
                } else if (other.kind == Case::kMpv && other.screen == c.screen) {
                    toMpv.push_back(ratio);
                }
            }
            const std::string text = FramesText(runs[i].frames);
            if (!text.empty()) {
                frames += text + "| ";
            }
        }
        char peak[64];
        std::snprintf(peak, sizeof peak, "%.0f (%.0f)", *std::max_element(pss.begin(), pss.end()),
                      *std::max_element(rss.begin(), rss.end()));
        char floorText[32] = "-";
        char mpvText[32] = "-";
        if (c.kind != Case::kFloor && !toFloor.empty()) {
            std::snprintf(floorText, sizeof floorText, "%.2f", Median(toFloor));
        }
        if (c.kind != Case::kMpv && !toMpv.empty()) {
            std::snprintf(mpvText, sizeof mpvText, "%.2f", Median(toMpv));
        }
        std::printf("%-52s %11s %9s %9s %8s %14s  %s\n", c.name.c_str(), Range(cpu, "%.1f").c_str(),
                    Range(xCpu, "%.1f").c_str(), floorText, mpvText, peak, frames.c_str());
    }
    if (starts > 0 && only.empty()) {
        StartupPart(self, starts, screens["1920x1080"].display);
    }
    std::fflush(stdout);
    for (const auto& [size, screen] : screens) {
        StopXScreen(screen);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--viewer") == 0) {
        ViewerOptions options;
        options.front = QString::fromLocal8Bit(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--seconds" && i + 1 < argc) {
                options.seconds = std::atoi(argv[++i]);
            } else if (arg == "--rate" && i + 1 < argc) {
                options.rate = static_cast<float>(std::atof(argv[++i]));
            } else if (arg == "--map") {
                options.showMap = true;
            } else if (arg == "--startup") {
                options.startupOnly = true;
            } else if (arg == "--full-screen") {
                options.fullScreen = true;
            }
        }
        return RunViewer(argc, argv, options);
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return RunAll(ec ? std::string(argv[0]) : self.string());
}
