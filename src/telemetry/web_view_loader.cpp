#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QStringList>
#include <QWidget>
#include <cstdio>

#include "telemetry/web_engine_setup.h"
#include "telemetry/web_view.h"

// The engine shares its OpenGL resources with Qt's through this context (Qt's own modules
// reach it the same way).
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr const char* kModuleName = "libtark_web_view.so";

// Where the module lies: in the build tree's lib/ beside bin/, or where it is installed, the
// modules folder relative to <prefix>/bin.
QStringList ModuleCandidates() {
    const QString bin = QCoreApplication::applicationDirPath();
    QStringList candidates = {
        bin + QStringLiteral("/../lib/") + QLatin1String(kModuleName),
        bin + QStringLiteral("/" TARK_MODULE_FROM_BIN "/") + QLatin1String(kModuleName),
        bin + QStringLiteral("/") + QLatin1String(kModuleName),
    };
    return candidates;
}

struct LoadedModule {
    CreateWebViewFunction create = nullptr;
    bool softwareRendering = true;
};

const LoadedModule& Module() {
    static const LoadedModule module = [] {
        LoadedModule loaded;
        // How the views are drawn is decided before the engine is there; with a hardware
        // renderer the engine finds the context it shares with Qt, as it would have, had it
        // been loaded with the program.
        QOpenGLContext* probe = nullptr;
        loaded.softwareRendering = !HasHardwareOpenGl(&probe);
        if (probe != nullptr && qt_gl_global_share_context() == nullptr) {
            probe->setParent(QCoreApplication::instance());
            qt_gl_set_global_share_context(probe);
        } else {
            delete probe;
        }
        SetWebEngineSwitches(loaded.softwareRendering);
        for (const QString& candidate : ModuleCandidates()) {
            if (!QFileInfo::exists(candidate)) {
                continue;
            }
            void* handle = dlopen(QFile::encodeName(QDir::cleanPath(candidate)).constData(),
                                  RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                std::fprintf(stderr, "tark810: the map's web engine cannot be loaded: %s\n",
                             dlerror());
                continue;
            }
            // The module stays for the rest of the process: the engine cannot be unloaded.
            loaded.create =
                reinterpret_cast<CreateWebViewFunction>(dlsym(handle, kCreateWebViewSymbol));
            if (loaded.create != nullptr) {
                break;
            }
        }
        if (loaded.create == nullptr) {
            std::fprintf(stderr, "tark810: no web engine module (%s): the map shows no page\n",
                         kModuleName);
        }
        return loaded;
    }();
    return module;
}

}  // namespace

std::unique_ptr<CWebView> CreateWebView(QWidget* parent, const WebViewEvents& events) {
    const LoadedModule& module = Module();
    if (module.create == nullptr || parent == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<CWebView>(module.create(parent, &events, module.softwareRendering));
}
