// Opens, plays and stops a recording many times through one graph slot and reports how the
// process's memory and GStreamer's live objects developed. Not part of the default test run:
//   playback_soak [cycles]        (default 1000)
// Run it under valgrind or an AddressSanitizer build, or with GST_TRACERS=leaks
// GST_DEBUG=GST_TRACER:7 to have GStreamer list objects still alive at the end.
#include <gst/gst.h>
#include <stdlib.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "controls/vrk_viewer.h"
#include "demo_recording.h"
#include "playback/channel_graph.h"

namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

void Spin(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::string dir = (std::filesystem::temp_directory_path() / "tark-soak-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return 2;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    QApplication app(argc, argv);

    DemoRecordingSpec spec;
    spec.path = dir + "/soak.mp4";
    spec.durationMs = 2000;
    spec.width = 96;
    spec.height = 64;
    spec.fps = 10;
    spec.videoTracks = 2;
    std::string error;
    if (!WriteDemoRecording(spec, &error)) {
        std::fprintf(stderr, "cannot write the recording: %s\n", error.c_str());
        return 2;
    }

    int failures = 0;
    long afterWarmUp = 0;
    {
        CVrkViewer front, rear;
        CChannelGraph graph;
        graph.BindWindows(2, &front, &rear);
        for (int i = 0; i < cycles; ++i) {
            if (!graph.Load(QString::fromStdString(spec.path)) || !graph.Run())
                ++failures;
            Spin(5);
            char line[1024];
            int size = sizeof line, timeMs = 0;
            graph.ReadTelemetryLine(line, &size, &timeMs);
            graph.Stop();
            graph.SetPosition(0);
            graph.Release();
            if (i + 1 == std::min(cycles, 100))
                afterWarmUp = ResidentKb();
            if ((i + 1) % 100 == 0)
                std::printf("cycle %d: %ld kB resident\n", i + 1, ResidentKb());
        }
        front.ClearFrame();
        rear.ClearFrame();
    }
    const long end = ResidentKb();
    std::printf(
        "cycles %d, failures %d, resident after 100: %ld kB, at the end: %ld kB, growth %ld kB\n",
        cycles, failures, afterWarmUp, end, end - afterWarmUp);
    std::filesystem::remove_all(dir);
    gst_deinit();
    return failures == 0 ? 0 : 1;
}
