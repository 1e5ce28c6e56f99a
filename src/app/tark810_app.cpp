#include "app/tark810_app.h"

#include <cstdlib>

#include "app/tark810_dlg.h"
#include "controls/register_control_kinds.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "playback/register_player_kind.h"
#include "telemetry/register_map_kind.h"
#include "telemetry/register_telemetry_kinds.h"

CTARK810App::CTARK810App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tark810"));
    setApplicationDisplayName(QStringLiteral("TARK-810 Viewer"));
}

CTARK810App::~CTARK810App() = default;

bool CTARK810App::HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

void CTARK810App::RegisterControlKinds() {
    RegisterSkinControlKinds();
    RegisterPlayerControlKind();
    RegisterTelemetryControlKinds();
    RegisterMapControlKind();
}

bool CTARK810App::InitInstance(bool* startFailed) {
    RegisterControlKinds();
    InstallUserMessageBoxes();
    {
        CTARK810Dlg dialog;
        SetAppMainWindow(&dialog);
        dialog.exec();
        if (startFailed != nullptr) {
            *startFailed = dialog.StartFailed();
        }
        SetAppMainWindow(nullptr);
        // Destroying the window writes the settings back.
    }
    return false;
}
