/*
 * Carries out the photo and report buttons. Both handlers take the same path: pause the recording,
 * ask for a file name in the folder last used for that kind, remember the folder, confirm what
 * would be replaced, then write. The host's callbacks are called at the moment of use, so each
 * command works with the player and files of that moment.
 */
#include "app/capture_commands.h"

#include <QFileInfo>

#include "foundation/app_registry.h"
#include "platform/cursors.h"
#include "platform/message_box.h"
#include "platform/save_file_dialog.h"
#include "playback/vrk_player.h"
#include "reports/report_command.h"
#include "reports/report_staging.h"
#include "reports/save_folders.h"
#include "reports/snapshot.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

CCaptureCommands::CCaptureCommands(CaptureCommandsHost host) : host_(std::move(host)) {}

CCaptureCommands::~CCaptureCommands() = default;

void CCaptureCommands::Bind() {
    host_.window->BindEvent(QStringLiteral("photo"), kSkinImgButton, kSkinEventClick, this,
                            &CCaptureCommands::OnPhoto);
    host_.window->BindEvent(QStringLiteral("report"), kSkinImgButton, kSkinEventClick, this,
                            &CCaptureCommands::OnReport);
    // A report whose writer was killed while its files were being put in place is finished
    // now, so the folder the user saves reports in never shows half of one until the next
    // report into it.
    if (host_.settings != nullptr) {
        const SaveFolders folders(host_.settings->RootKey(), host_.settings->BasePath());
        RecoverReportFiles(folders.FolderFor(SaveKind::kReport));
    }
}

bool CCaptureCommands::PauseForCapture() {
    CVrkPlayer* player = host_.player();
    // A missing player counts as nothing opened. True is therefore returned only with a player
    // present, which is why the handlers use host_.player() without testing it again.
    const int state = player != nullptr ? player->GetState() : CVrkPlayer::kNothingOpened;
    if (state == CVrkPlayer::kPlaying) {
        player->Pause();
        return true;
    }
    if (state == CVrkPlayer::kPaused) {
        return true;
    }
    host_.window->Skin()->SkinMessageBox(host_.window, QStringLiteral("error_capture"),
                                         QStringLiteral("app_title"), MB_OK);
    return false;
}

void CCaptureCommands::OnPhoto() {
    if (!PauseForCapture()) {
        return;
    }
    CSkin* skin = host_.window->Skin();
    const QString ext = skin->FindText(QStringLiteral("capture_ext"));
    SaveFolders folders(host_.settings->RootKey(), host_.settings->BasePath());
    SaveFileRequest request;
    request.owner = host_.window;
    request.filter = QtFileFilter(skin->FindText(QStringLiteral("capture_filter")));
    // The position is read after the pause, so the suggested name belongs to the moment being
    // captured.
    request.fileName = SnapshotFileName(host_.frontFile(), host_.player()->GetPosition(), ext);
    request.folder = folders.FolderFor(SaveKind::kSnapshot);
    const QString chosen = GetSaveFileName(request);
    if (chosen.isEmpty()) {
        return;
    }
    // Remembered before the replace question, so the folder is kept even when the user then
    // declines to replace a file.
    folders.Remember(SaveKind::kSnapshot, chosen);
    const QString path = SnapshotPath(chosen, ext);
    // When SnapshotPath turns the chosen name into another one, that other file needs a question
    // of its own.
    if (path != chosen && !ConfirmReplace(host_.window, {path})) {
        return;
    }
    SaveCapture(path);
}

bool CCaptureCommands::SaveCapture(const QString& path) {
    QString error;
    if (!SaveWindowPicture(host_.window, host_.player(), host_.traceMap(), path, &error)) {
        MessageBox(host_.window, QStringLiteral("The snapshot could not be saved.\n") + error,
                   QString(), MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void CCaptureCommands::OnReport() {
    if (!PauseForCapture()) {
        return;
    }
    SaveFolders folders(host_.settings->RootKey(), host_.settings->BasePath());
    SaveFileRequest request;
    request.owner = host_.window;
    request.fileName = QStringLiteral("Accidents_report");
    request.folder = folders.FolderFor(SaveKind::kReport);
    const QString chosen = GetSaveFileName(request);
    if (chosen.isEmpty()) {
        return;
    }
    folders.Remember(SaveKind::kReport, chosen);
    const QString base = QFileInfo(chosen).absoluteFilePath();
    // One chosen name stands for three files: "/r/a" gives "/r/a.jpg", "/r/a.xlsx" and
    // "/r/a.sha256". They are asked about together and before any work starts, so declining leaves
    // all three untouched.
    if (!ConfirmReplace(host_.window,
                        {base + QStringLiteral(".jpg"), base + QStringLiteral(".xlsx"),
                         base + QStringLiteral(".sha256")})) {
        return;
    }
    // Created only after the last question and alive until the function returns, so it spans the
    // whole writing of the report.
    CWaitCursor wait;
    AccidentReportJob job;
    job.window = host_.window;
    job.player = host_.player();
    job.traceMap = host_.traceMap();
    job.templatePath = host_.templatePath;
    job.basePath = chosen;
    job.frontFile = host_.frontFile();
    job.rearFile = host_.rearFile();
    job.track = host_.track();
    job.positionMs = job.player->GetPosition();
    // A format given through SetAddressUrl wins; an empty one falls back to the skin's text.
    job.addressUrl = addressUrl_.isEmpty()
                         ? host_.window->Skin()->FindText(QStringLiteral("address_url"))
                         : addressUrl_;
    job.addressKey = host_.addressKey;
    job.lookupTimeoutMs = addressLookupTimeoutMs_;
    WriteAccidentReport(job);
}
