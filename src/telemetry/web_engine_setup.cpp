/*
 * Works out which Chromium switches the web engine gets and whether web views may be drawn through
 * OpenGL. WebEngineChromiumFlags only builds a string, adding the switches that HasSwitch does not
 * find; SetWebEngineSwitches feeds it the environment and the effective user id and writes the
 * result back, and PrepareWebEngine does the same with software rendering off. HasHardwareOpenGl
 * stands apart: it needs a running GUI application, since it makes a real context and lets
 * IsSoftwareGlRenderer judge the renderer's name.
 */
#include "telemetry/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Whole words are compared, up to their '=': "--disable-gpu=1" counts as "--disable-gpu", but
// "--disable-gpu-compositing" does not.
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
                                   std::string_view qpaPlatform, bool softwareRendering) {
    std::vector<std::string_view> wanted;
    if (runningAsRoot) {
        wanted.emplace_back("--no-sandbox");
    }
    // "offscreen:fontengine=freetype" names the platform before its options.
    const std::string_view platform = qpaPlatform.substr(0, qpaPlatform.find(':'));
    if (softwareRendering || platform == "offscreen" || platform == "minimal") {
        wanted.emplace_back("--disable-gpu");
    }
    std::string flags(existing);
    for (std::string_view flag : wanted) {
        // A switch already there keeps the value the user gave it, and a second run over the
        // result adds nothing. As root on "offscreen", "--foo" becomes "--foo --no-sandbox
        // --disable-gpu".
        if (!HasSwitch(flags, flag)) {
            if (!flags.empty() && flags.back() != ' ') {
                flags += ' ';
            }
            flags += flag;
        }
    }
    return flags;
}

bool IsSoftwareGlRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software"}) {
        if (lower.find(name) != std::string::npos) {
            return true;
        }
    }
    // A renderer without a name counts as software.
    return lower.empty();
}

bool HasHardwareOpenGl(QOpenGLContext** answered) {
    if (answered != nullptr) {
        *answered = nullptr;
    }
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        // With only QSG_RHI_BACKEND set, the value read here is empty and the answer is true. No
        // context is made on this path, so *answered stays null.
        return qEnvironmentVariable("QT_QUICK_BACKEND") != QLatin1String("software");
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return false;
    }
    auto context = std::make_unique<QOpenGLContext>();
    QOffscreenSurface surface;
    surface.create();
    if (!context->create() || !surface.isValid() || !context->makeCurrent(&surface)) {
        return false;
    }
    const auto* renderer =
        reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    const bool hardware = renderer != nullptr && !IsSoftwareGlRenderer(renderer);
    context->doneCurrent();
    // The context is handed over even when its renderer turned out to be software, so the caller
    // has one to dispose of although the result is false.
    if (answered != nullptr) {
        *answered = context.release();
    }
    return hardware;
}

void SetWebEngineSwitches(bool softwareRendering) {
    const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string flags =
        WebEngineChromiumFlags(existing != nullptr ? existing : "", geteuid() == 0,
                               platform != nullptr ? platform : "", softwareRendering);
    // Left alone when nothing is missing: once the engine runs, its threads read the
    // environment, and changing it under them is not safe.
    if (flags != (existing != nullptr ? existing : "")) {
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
}

void PrepareWebEngine() {
    SetWebEngineSwitches();
}
