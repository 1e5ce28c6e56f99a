/*
 * Starts the main window: control kinds and message boxes are registered first, because the dialog
 * builds its controls from the skin and may report errors while it runs modally.
 */
#include "app/tark810_app.h"

#include "app/tark810_dlg.h"
#include "controls/register_control_kinds.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "playback/register_player_kind.h"
#include "telemetry/register_map_kind.h"
#include "telemetry/register_telemetry_kinds.h"

void CTARK810App::RegisterControlKinds() {
    RegisterSkinControlKinds();
    RegisterPlayerControlKind();
    RegisterTelemetryControlKinds();
    RegisterMapControlKind();
}

bool CTARK810App::InitInstance(bool* startFailed) {
    const bool failed = RunViewerMainWindow(QString(), 0);
    if (startFailed != nullptr) {
        *startFailed = failed;
    }
    return false;
}

bool RunViewerMainWindow(const QString& executablePath, int firstGateAnswer) {
    CTARK810App::RegisterControlKinds();
    InstallUserMessageBoxes();
    CTARK810Dlg dialog(executablePath);
    if (firstGateAnswer != 0) {
        // With 0 nothing is handed over and the dialog asks for the password itself.
        dialog.SetFirstGateAnswer(firstGateAnswer);
    }
    SetAppMainWindow(&dialog);
    dialog.exec();
    const bool failed = dialog.StartFailed();
    // The dialog is a local, destroyed only on return, so the main window pointer is cleared while
    // it still exists.
    SetAppMainWindow(nullptr);
    // Destroying the window writes the settings back.
    return failed;
}
