#include "telemetry/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <vector>

namespace {

bool HasSwitch(std::string_view flags, std::string_view name) {
    size_t start = 0;
    while (start < flags.size()) {
        while (start < flags.size() && flags[start] == ' ') {
            ++start;
        }
        size_t end = flags.find(' ', start);
        if (end == std::string_view::npos) {
            end = flags.size();
        }
        std::string_view word = flags.substr(start, end - start);
        const size_t equals = word.find('=');
        if (equals != std::string_view::npos) {
            word = word.substr(0, equals);
        }
        if (word == name) {
            return true;
        }
        start = end;
    }
    return false;
}

}  // namespace

std::string WebEngineChromiumFlags(std::string_view existing, bool runningAsRoot,
                                   std::string_view qpaPlatform) {
    std::vector<std::string_view> wanted;
    if (runningAsRoot) {
        wanted.push_back("--no-sandbox");
    }
    // "offscreen:fontengine=freetype" names the platform before its options.
    const std::string_view platform = qpaPlatform.substr(0, qpaPlatform.find(':'));
    if (platform == "offscreen" || platform == "minimal") {
        wanted.push_back("--disable-gpu");
    }
    std::string flags(existing);
    for (std::string_view flag : wanted) {
        if (!HasSwitch(flags, flag)) {
            if (!flags.empty() && flags.back() != ' ') {
                flags += ' ';
            }
            flags += flag;
        }
    }
    return flags;
}

void SetWebEngineSwitches() {
    const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string flags = WebEngineChromiumFlags(
        existing != nullptr ? existing : "", geteuid() == 0, platform != nullptr ? platform : "");
    // Left alone when nothing is missing: once the engine runs, its threads read the
    // environment, and changing it under them is not safe.
    if (flags != (existing != nullptr ? existing : "")) {
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
}

void PrepareWebEngine() {
    SetWebEngineSwitches();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
