/*
 * Takes the program from its settings to the main window in an order where each step feeds the
 * next. The settings name the skin pack and the descriptions, the pack supplies the descriptions,
 * and the password is asked only once the viewer's description passes its check. Run reports the
 * end of this as an Outcome, which RunViewerProgram turns into an exit code or, when a password
 * was given, into the start data for the main window's module.
 */
#include "start/viewer_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <filesystem>

#include "controls/register_control_kinds.h"
#include "foundation/read_text_file.h"
#include "password/password_gate.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "skin/skin_resources.h"
#include "start/main_window_loader.h"
#include "start/program_files.h"

namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

std::filesystem::path FilePathOf(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

}  // namespace

CViewerStart::CViewerStart(const QString& executablePath)
    : CSkinDialog(kSkinTemplateId), executablePath_(executablePath) {
    // As the main window is: a normal window to the window manager, not a dialog.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    settings_.WriteOnlyWhenAsked();
}

CViewerStart::~CViewerStart() = default;

bool CViewerStart::LoadSettings() {
    std::u16string text;
    if (ReadTextFile(FilePathOf(SettingsDescriptionPath(executablePath_)), text) == 0) {
        return false;
    }
    settings_.Load(text);
    // The bound members are what Run reads next, so loading comes first there. The signature's key
    // must stay the one Run hands to WriteNow.
    settings_.Bind(u"\\Skin", skinFile_);
    settings_.Bind(u"\\Signature", signature_);
    settings_.Bind(u"\\Xml\\Viewer", xmlViewer_);
    settings_.Bind(u"\\Xml\\Auth", xmlAuth_);
    settings_.Bind(u"\\Xml\\Change", xmlChange_);
    settings_.Bind(u"\\Xml\\Set", xmlSet_);
    return true;
}

void CViewerStart::Fail(const char* text) {
    MessageBox(this, QString::fromLatin1(text), QStringLiteral("Error"), MB_ICONERROR);
}

CViewerStart::Outcome CViewerStart::Run() {
    if (!LoadSettings()) {
        Fail(kViewerSettingsLoadFailureText);
        return Outcome::kFailed;
    }
    const QString folder = ProgramFolder(executablePath_);
    // Whether the pack could be read shows in the next step: its descriptions are missing.
    LoadSkinPack(FilePathOf(folder + Q(skinFile_)));
    // Picture paths in the descriptions are relative to the skin folder.
    if (QFileInfo(folder + QStringLiteral("skin")).isDir()) {
        // This changes the working directory of the whole process, not just of this window.
        QDir::setCurrent(folder + QStringLiteral("skin"));
    }
    if (!CheckSkin(Q(xmlViewer_))) {
        Fail(kViewerSkinLoadFailureText);
        return Outcome::kFailed;
    }
    // The store writes only when asked, so the gate gets a callback that writes the signature's
    // key and nothing else.
    switch (AskPassword(
        {Q(xmlSet_), Q(xmlAuth_), Q(xmlChange_)}, signature_,
        [this] { settings_.WriteNow(u"\\Signature"); }, this)) {
        case PasswordGateAnswer::kGaveUp:
            return Outcome::kGaveUp;
        case PasswordGateAnswer::kRight:
            return Outcome::kRightPassword;
        // A wrong answer does not end the program: RunViewerProgram still runs the main window and
        // passes it -1.
        case PasswordGateAnswer::kWrong:
            break;
    }
    return Outcome::kWrongPassword;
}

int RunViewerProgram() {
    // The password windows' controls; the main window's module registers every kind it uses.
    RegisterSkinControlKinds();
    InstallUserMessageBoxes();
    const QString executable = QCoreApplication::applicationFilePath();
    CViewerStart::Outcome outcome = CViewerStart::Outcome::kFailed;
    {
        // The block destroys the start window before the module is loaded, and the registered main
        // window is cleared while the object still exists.
        CViewerStart start(executable);
        SetAppMainWindow(&start);
        outcome = start.Run();
        SetAppMainWindow(nullptr);
    }
    if (outcome == CViewerStart::Outcome::kFailed) {
        return 1;
    }
    // Giving up is an ordinary end, so it exits with 0 and shows no box.
    if (outcome == CViewerStart::Outcome::kGaveUp) {
        return 0;
    }
    QString error;
    const RunMainWindowFunction run = LoadMainWindowModule(&error);
    if (run == nullptr) {
        std::fprintf(stderr, "tark810: the main window cannot be loaded: %s\n",
                     error.toLocal8Bit().constData());
        MessageBox(nullptr, QString::fromLatin1(kViewerModuleLoadFailureText),
                   QStringLiteral("Error"), MB_ICONERROR);
        return 1;
    }
    // The start data only points at these characters, so the string must live until the main
    // window returns.
    const std::u16string path = executable.toStdU16String();
    const MainWindowStart start{path.c_str(),
                                outcome == CViewerStart::Outcome::kRightPassword ? 1 : -1};
    return run(&start) != 0 ? 1 : 0;
}
