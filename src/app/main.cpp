#include <cstdio>

#include "app/tark810_app.h"
#include "telemetry/web_engine_setup.h"

int main(int argc, char** argv) {
    if (!CTARK810App::HasDisplay()) {
        std::fprintf(stderr,
                     "tark810: no display to show the viewer on (DISPLAY and WAYLAND_DISPLAY are "
                     "not set); start it in a desktop session, or set QT_QPA_PLATFORM=offscreen "
                     "to run it without one.\n");
        return 2;
    }
    // The map's web engine takes its set-up only before the application object exists.
    PrepareWebEngine();
    CTARK810App app(argc, argv);
    bool startFailed = false;
    app.InitInstance(&startFailed);
    return startFailed ? 1 : 0;
}
