/*
 * Tries fixed places relative to the program's own folder in order and returns the entry function
 * of the first module that loads and exports it. A candidate that fails leaves its reason in one
 * string and the search goes on, so the caller gets the reason of the last failure.
 */
#include "start/main_window_loader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QStringList ModuleCandidates() {
    const QString bin = QCoreApplication::applicationDirPath();
    return {
        bin + QStringLiteral("/../lib/") + QLatin1String(kMainWindowModuleName),
        bin + QStringLiteral("/" TARK_MODULE_FROM_BIN "/") + QLatin1String(kMainWindowModuleName),
        bin + QStringLiteral("/") + QLatin1String(kMainWindowModuleName),
    };
}

}  // namespace

RunMainWindowFunction LoadMainWindowModule(QString* error) {
    // Stays only when no candidate exists; a file that is found but unusable replaces it.
    QString why = QStringLiteral("%1 is not installed beside the program")
                      .arg(QLatin1String(kMainWindowModuleName));
    for (const QString& candidate : ModuleCandidates()) {
        if (!QFileInfo::exists(candidate)) {
            continue;
        }
        // RTLD_NOW: every symbol of the module and of its libraries is bound here, as the
        // program's own are at its start (full RELRO).
        void* handle = dlopen(QFile::encodeName(QDir::cleanPath(candidate)).constData(),
                              RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            why = QString::fromLocal8Bit(dlerror());
            continue;
        }
        if (auto run =
                reinterpret_cast<RunMainWindowFunction>(dlsym(handle, kRunMainWindowSymbol))) {
            // The handle is not closed, because the returned function is code inside the module.
            return run;
        }
        why = QStringLiteral("%1 has no %2")
                  .arg(QDir::cleanPath(candidate), QLatin1String(kRunMainWindowSymbol));
    }
    if (error != nullptr) {
        *error = why;
    }
    return nullptr;
}
