#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/test_time_scale.h"
#include "demo_recording.h"
#include "playback/gst_support.h"

// Short generated recordings shared by the tests of one process, in a temporary folder that
// also holds the settings file, so nothing outside it is touched.
class RecordingFixture : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureGstInitialised());
        if (!app_) {
            static int argc = 1;
            static char name[] = "playback_test";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
        if (dir_.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "tark-media-XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            dir_ = pattern;
            ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
        clips_.clear();
    }

    static const std::filesystem::path& Dir() { return dir_; }

    // A recording of the given form, written once per process.
    static std::string Clip(int videoTracks, DemoSound sound, int durationMs = 2000,
                            int width = 160, int height = 96) {
        const std::string key = std::to_string(videoTracks) + "-" + std::to_string(int(sound)) +
                                "-" + std::to_string(durationMs) + "-" + std::to_string(width) +
                                "x" + std::to_string(height);
        auto found = clips_.find(key);
        if (found != clips_.end())
            return found->second;
        DemoRecordingSpec spec;
        spec.path = (dir_ / ("clip-" + key + ".mp4")).string();
        spec.durationMs = durationMs;
        spec.width = width;
        spec.height = height;
        spec.fps = 15;
        spec.videoTracks = videoTracks;
        spec.sound = sound;
        std::string error;
        EXPECT_TRUE(WriteDemoRecording(spec, &error)) << error;
        clips_[key] = spec.path;
        return spec.path;
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool SpinUntil(const std::function<bool()>& condition, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledWaitMs(timeoutMs));
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }

    // The application goes before the process exits: destroyed by static destructors it
    // would find the platform already gone.
    static void DestroyApplication() { app_.reset(); }

private:
    static inline std::unique_ptr<QApplication> app_;
    static inline std::filesystem::path dir_;
    static inline std::map<std::string, std::string> clips_;
};

class RecordingEnvironment : public ::testing::Environment {
public:
    void TearDown() override { RecordingFixture::DestroyApplication(); }
};

inline ::testing::Environment* const kRecordingEnvironment =
    ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);
