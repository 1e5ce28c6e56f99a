// The main window's module, loaded by the viewer program once the password has been given
// (start/main_window_loader.h). It carries its own copy of every library it shares with the
// program, so what the program set up in its copies is set up here again: the boxes' caption,
// and the control kinds and message boxes (RunViewerMainWindow).
#include "app/tark810_app.h"
#include "start/main_window_entry.h"
#include "start/viewer_application.h"

extern "C" __attribute__((visibility("default"))) int TarkRunMainWindow(
    const MainWindowStart* start) {
    if (start == nullptr || start->executablePath == nullptr) {
        return 1;
    }
    CViewerApplication::SetBoxCaption();
    return RunViewerMainWindow(QString::fromStdU16String(start->executablePath),
                               start->firstGateAnswer)
               ? 1
               : 0;
}
