#pragma once

#include <QString>

#include "start/viewer_application.h"

// The viewer application with its main window linked in (as tests and benchmarks run it): it
// registers the skin's control kinds, routes the window-less parts' messages to message boxes
// and runs the main window modally; the process ends when the main window closes. The viewer
// program itself starts with the password gate and loads the main window after it
// (start/viewer_start.h).
class CTARK810App : public CViewerApplication {
    Q_OBJECT
public:
    using CViewerApplication::CViewerApplication;

    // Runs the main window; false, as the process then ends. `startFailed` tells whether the
    // window stopped at a missing settings or skin description.
    bool InitInstance(bool* startFailed = nullptr);

    // Every control kind the viewer's skin descriptions use: the common controls, the player,
    // the G-sensor graph and speed gauge, and the trace map. Calling it again changes nothing.
    static void RegisterControlKinds();
};

// Registers the control kinds and the message boxes, and runs the main window of the program
// at `executablePath` (empty: this process's own executable) modally. `firstGateAnswer`, when
// not 0, is the answer of the password gate's first pass, asked before (1 right, -1 wrong).
// True when the window stopped at a missing settings or skin description.
bool RunViewerMainWindow(const QString& executablePath, int firstGateAnswer);
