/*
 * Gives each test a fresh temporary folder and points XDG_CONFIG_HOME at it until the test ends.
 * The settings backend is shared between tests, so SetUp resets its path and its injected fault.
 * No settings file exists until something writes one.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/settings_backend.h"

// A private configuration folder for each test, reached the way the program finds it.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "settings_store_XXXXXX").string();
        // mkdtemp fills in the X characters inside this buffer, so dir_ can be taken from it only
        // after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const char* xdg = getenv("XDG_CONFIG_HOME");
        savedXdg_ = xdg != nullptr ? xdg : "";
        hadXdg_ = xdg != nullptr;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        SettingsBackend::Shared().SetFilePath({});
        SettingsBackend::Shared().InjectFaultForTest(SettingsBackend::Fault::None);
    }
    void TearDown() override {
        SettingsBackend::Shared().InjectFaultForTest(SettingsBackend::Fault::None);
        if (hadXdg_) {
            setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        // A test may have removed rights from the folder; without them, remove_all could not
        // delete its contents.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path FilePath() const { return dir_ / "tark810" / "settings.reg"; }

    void WriteFile(const std::string& bytes) {
        std::filesystem::create_directories(FilePath().parent_path());
        std::ofstream(FilePath(), std::ios::binary) << bytes;
    }

    std::string ReadFile() const {
        std::ifstream in(FilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool FileExists() const { return std::filesystem::exists(FilePath()); }

    std::filesystem::path dir_;
    std::string savedXdg_;
    // Tells an unset variable from an empty one, as savedXdg_ is empty for both.
    bool hadXdg_ = false;
};
