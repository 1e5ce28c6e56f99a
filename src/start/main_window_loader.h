#pragma once

#include <QString>

#include "start/main_window_entry.h"

// The main window's module: everything the viewer needs once the password has been given
// (playback, export, reports, maps and their libraries), loaded then, so that the password
// window shows without waiting for them. It lies in the build tree's lib/ beside bin/, or where
// it is installed, the modules folder relative to <prefix>/bin. Null, with `error` saying why,
// when it cannot be loaded; loaded once, it stays for the rest of the process.
RunMainWindowFunction LoadMainWindowModule(QString* error);
