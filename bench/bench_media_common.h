#pragma once

#include <gst/gst.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "demo_recording.h"
#include "playback/gst_support.h"

// Inputs of the media benchmarks are written once into the build tree by the demo generator
// and reused by later runs.
inline std::string BenchRecording(const char* name, int minutes, int width, int height,
                                  int videoTracks) {
    const std::filesystem::path dir = std::filesystem::path(TARK_BENCH_DATA_DIR);
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    if (std::filesystem::exists(path))
        return path.string();
    std::fprintf(stderr, "writing %s (%d min, %dx%d, %d video tracks) ...\n", path.c_str(), minutes,
                 width, height, videoTracks);
    DemoRecordingSpec spec;
    spec.path = path.string();
    spec.durationMs = minutes * 60000;
    spec.width = width;
    spec.height = height;
    spec.fps = 30;
    spec.videoTracks = videoTracks;
    spec.sound = DemoSound::kAac;
    spec.timeoutMs = 60 * 60 * 1000;
    std::string error;
    if (!WriteDemoRecording(spec, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return {};
    }
    return path.string();
}

inline std::unique_ptr<QApplication>& BenchApplicationHolder() {
    static std::unique_ptr<QApplication> app;
    return app;
}

inline QApplication& BenchApplication() {
    // A benchmark with a main() of its own makes the application object itself.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    auto& app = BenchApplicationHolder();
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // Gone before the statics the platform made while the application started.
        std::atexit([] { BenchApplicationHolder().reset(); });
    }
    return *app;
}

// User and system time of the process so far, in seconds.
inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Runs a pipeline description to its end; false on an error.
inline bool RunPipelineToEnd(const std::string& description) {
    EnsureGstInitialised();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        if (error)
            g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done)
        gst_message_unref(done);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return ok;
}
