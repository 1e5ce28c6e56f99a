#include <cstdio>

#include "start/viewer_application.h"
#include "start/viewer_start.h"
#include "telemetry/web_engine_setup.h"

int main(int argc, char** argv) {
    if (!CViewerApplication::HasDisplay()) {
        std::fprintf(stderr,
                     "tark810: no display to show the viewer on (DISPLAY and WAYLAND_DISPLAY are "
                     "not set); start it in a desktop session, or set QT_QPA_PLATFORM=offscreen "
                     "to run it without one.\n");
        return 2;
    }
    // The map's web engine takes its set-up only before the application object exists.
    PrepareWebEngine();
    CViewerApplication app(argc, argv);
    // The password window first; the main window's module once the password has been given.
    return RunViewerProgram();
}
