#pragma once

#include <QString>
#include <string>

#include "foundation/app_registry.h"
#include "skin/skin_dialog.h"

// The boxes of a start that cannot go on, the same whichever part of the program shows them.
inline constexpr const char* kViewerSettingsLoadFailureText =
    "Fail to load xml file.\nReinstall program, please.";
inline constexpr const char* kViewerSkinLoadFailureText =
    "Fail to load skin(vrk) file.\nReinstall program, please.";
inline constexpr const char* kViewerModuleLoadFailureText =
    "Fail to load the viewer's main window.\nReinstall program, please.";

// The viewer program's start, before its main window exists: it reads the settings
// description and the skin pack and checks the main window's description (a missing one fails
// the start with its box before the password is asked), then asks the password gate's first
// pass over a hidden stand-in of the main window, which the password windows open over as they
// would over the main window itself. Its settings store only reads, except for the stored
// password, which it writes at once when it changes.
class CViewerStart : public CSkinDialog {
    Q_OBJECT
public:
    enum class Outcome { kFailed, kGaveUp, kRightPassword, kWrongPassword };

    explicit CViewerStart(const QString& executablePath);
    ~CViewerStart() override;

    Outcome Run();

private:
    bool LoadSettings();
    void Fail(const char* text);

    QString executablePath_;
    CAppRegistry settings_;
    std::u16string skinFile_;
    std::u16string signature_;
    std::u16string xmlViewer_;
    std::u16string xmlAuth_;
    std::u16string xmlChange_;
    std::u16string xmlSet_;
};

// The program after its application object: the start, and once the password has been given
// the main window from its module (main_window_loader.h), which only then loads playback,
// export, reports and maps. The process's exit code: 1 when the start failed.
int RunViewerProgram();
