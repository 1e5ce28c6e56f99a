/*
 * Drives the export window, from the choice the viewer hands over to the message that tells how
 * the export ended. SetChoice stores the starting point and fills the controls; OnStart reads them
 * back, checks them and hands one request to the job, whose progress and end return through
 * signals. The controls belong to the skin and are looked up by name when needed, so the skin must
 * be loaded first and the code copes with a control that is absent. The folder shown, the file
 * waiting for a second press and the last clip are kept between calls.
 */
#include "export/export_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <algorithm>

#include "controls/edit_ex.h"
#include "controls/img_button.h"
#include "controls/text_progress_ctrl.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/open_link.h"
#include "platform/save_file_dialog.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

namespace {

// Hours, minutes and seconds with two digits each, the rest of a second cut off: 3725900 ms is
// 3725 s and gives 01:02:05. A negative time shows as 00:00:00.
QString Clock(int64_t ms) {
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The front file stands for the whole recording; an index past the end gives an empty name instead
// of reading outside the list.
QString NameOf(const std::vector<ClipRecording>& recordings, size_t index) {
    return index < recordings.size()
               ? QFileInfo(QString::fromStdString(recordings[index].front)).fileName()
               : QString();
}

}  // namespace

CExportDlg::CExportDlg(QWidget* parent) : CSkinDialog(kSkinTemplateId, parent) {
    setModal(false);
    connect(&job_, &CExportJob::Progress, this, &CExportDlg::OnProgress);
    connect(&job_, &CExportJob::Finished, this, &CExportDlg::OnFinished);
}

// The job goes with the window: a running export is cancelled and waited for.
CExportDlg::~CExportDlg() = default;

// The skin has to be loaded before events are bound or controls looked up. When loading fails,
// nothing is bound and the caller gets false.
bool CExportDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadSkinOrClose(*this, QString::fromLatin1(kDescriptionName))) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CExportDlg::OnClose);
    BindEvent(QStringLiteral("start"), kSkinImgButton, kSkinEventClick, this, &CExportDlg::OnStart);
    BindEvent(QStringLiteral("cancel"), kSkinImgButton, kSkinEventClick, this,
              &CExportDlg::OnCancel);
    BindEvent(QStringLiteral("browse"), kSkinImgButton, kSkinEventClick, this,
              &CExportDlg::OnBrowse);
    BindEvent(QStringLiteral("open_folder"), kSkinImgButton, kSkinEventClick, this,
              &CExportDlg::OnOpenFolder);
    if (auto* bar = qobject_cast<CTextProgressCtrl*>(
            FindControl(kSkinProgress, QStringLiteral("progress")))) {
        bar->SetRange(0, 100);
    }
    for (const char* name : {"before", "after"}) {
        if (CEditEx* edit = Edit(name)) {
            edit->SetValue(std::string_view(name) == "before" ? kDefaultSecondsBefore
                                                              : kDefaultSecondsAfter);
        }
    }
    if (auto* layout =
            qobject_cast<QComboBox*>(FindControl(kSkinComboBox, QStringLiteral("layout")))) {
        // Only a pick by the user is remembered, not the window's own choice.
        connect(layout, &QComboBox::activated, this, [this](int entry) {
            // The entry indexes the table, so a list with more entries than the table must not
            // reach past its end.
            if (entry >= 0 && entry < static_cast<int>(std::size(kLayoutOfEntry))) {
                emit LayoutChosen(kLayoutOfEntry[entry]);
            }
        });
    }
    ShowRunning(false);
    return true;
}

// The skin's own text wins; the fallback keeps a message readable when the skin has none under
// this key.
QString CExportDlg::Text(const char* key, const QString& fallback) const {
    const QString text = FindText(QString::fromLatin1(key));
    return text.isEmpty() ? fallback : text;
}

CEditEx* CExportDlg::Edit(const char* name) const {
    return qobject_cast<CEditEx*>(FindControl(kSkinEditBox, QString::fromLatin1(name)));
}

// The fallback counts only when the field itself is absent. With the spin on, the number is held
// to the field's limits (90 counts as 60 where the maximum is 60); without it, only negative
// numbers are raised to 0.
int CExportDlg::Seconds(const char* name, int fallback) const {
    const CEditEx* edit = Edit(name);
    if (edit == nullptr) {
        return fallback;
    }
    const int value = CEditEx::ParseNumber(edit->Text());
    return edit->SpinOn() ? std::clamp(value, edit->Minimum(), edit->Maximum())
                          : std::max(value, 0);
}

void CExportDlg::SetChoice(const ExportChoice& choice) {
    if (IsRunning()) {
        return;
    }
    choice_ = choice;
    // A first press made for an earlier choice must not count as consent now, even if the file
    // name is the same.
    replaceAsked_.clear();
    Skin()->ShowControl(QStringLiteral("open_folder"), kSkinImgButton, false);
    ShowFile(choice.suggestedPath);
    if (auto* layout =
            qobject_cast<QComboBox*>(FindControl(kSkinComboBox, QStringLiteral("layout")))) {
        // As chosen last time, else as the viewer shows the recording.
        const bool remembered = choice.rememberedLayout &&
                                (choice.hasRear || !LayoutNeedsRear(*choice.rememberedLayout));
        const ExportLayout wanted = remembered       ? *choice.rememberedLayout
                                    : choice.hasRear ? ExportLayout::kRearInset
                                                     : ExportLayout::kFront;
        // The wanted layout is selected only if the list has its entry; otherwise the selection
        // stays, and ChosenLayout goes by that selection.
        for (int entry = 0; entry < static_cast<int>(std::size(kLayoutOfEntry)); ++entry) {
            if (kLayoutOfEntry[entry] == wanted && entry < layout->count()) {
                layout->setCurrentIndex(entry);
            }
        }
    }
    // Marks fix the range, so the seconds would have no effect. With refused marks no export
    // starts at all, so the fields are off then too. ShowRunning applies the same rule and has to
    // stay in step with this one.
    const bool marked = (choice.markIn && choice.markOut) || !choice.marksRefused.isEmpty();
    for (const char* name : {"before", "after"}) {
        if (CEditEx* edit = Edit(name)) {
            edit->setEnabled(!marked);
        }
    }
    if (auto* bar = qobject_cast<CTextProgressCtrl*>(
            FindControl(kSkinProgress, QStringLiteral("progress")))) {
        bar->SetPos(0);
    }
    // Cleared before ShowLastClip, which may put its own message there; the other way round would
    // wipe it.
    SetStatus(QString());
    ShowLastClip();
    ShowRange();
}

// Does nothing until an export has succeeded, as only OnFinished sets the last clip.
void CExportDlg::ShowLastClip() {
    if (lastClip_.isEmpty()) {
        return;
    }
    SetStatus(Text("export_last", QStringLiteral("The last clip was saved as %1")).arg(lastClip_));
    Skin()->ShowControl(QStringLiteral("open_folder"), kSkinImgButton, true);
}

// Splits a path between the field and the folder line, and FilePath joins the two again:
// /media/clips/a.mp4 leaves "/media/clips" in folder_ and "a.mp4" in the field. A skin without a
// folder line gets the whole path in the field, and the empty folder_ tells FilePath that nothing
// is to be joined.
void CExportDlg::ShowFile(const QString& path) {
    CEditEx* file = Edit("file");
    auto* folder = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("folder")));
    if (folder == nullptr) {
        // One field for the whole path: it shows from the start, the folder first.
        folder_.clear();
        if (file != nullptr) {
            file->SetText(path);
            file->Edit()->setCursorPosition(0);
        }
        return;
    }
    // The name in the field whole, the folder on its own line (shortened in the middle where
    // it is longer than the line, whole in its tip).
    const QFileInfo info(path);
    // The full folder is kept here because the label may hold only a shortened form, which could
    // not be turned back into a path.
    folder_ = path.isEmpty() ? QString() : info.absolutePath();
    if (file != nullptr) {
        file->SetText(path.isEmpty() ? QString() : info.fileName());
        file->Edit()->setCursorPosition(0);
    }
    const QString native = QDir::toNativeSeparators(folder_);
    folder->setText(
        folder->fontMetrics().elidedText(native, Qt::ElideMiddle, std::max(folder->width(), 1)));
    folder->setToolTip(native);
    Skin()->RedrawBackground(QStringLiteral("folder"), kSkinStatic);
}

// An empty result means that no name is given, which OnBrowse and OnStart test for. An absolute
// path typed by the user wins over the folder shown, while "sub/b.mp4" under /media/clips gives
// /media/clips/sub/b.mp4.
QString CExportDlg::FilePath() const {
    const CEditEx* file = Edit("file");
    QString text = file != nullptr ? file->Text().trimmed() : choice_.suggestedPath;
    if (text.isEmpty() || folder_.isEmpty() || QFileInfo(text).isAbsolute()) {
        return text;
    }
    return QDir(folder_).filePath(text);
}

// Refused marks come first, then a complete pair of marks, then the playing position; a single
// mark counts as none, as in RangeStart and RangeEnd.
void CExportDlg::ShowRange() {
    auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("range")));
    if (label == nullptr) {
        return;
    }
    const auto& recordings = choice_.recordings;
    if (!choice_.marksRefused.isEmpty()) {
        label->setText(choice_.marksRefused);
    } else if (choice_.markIn && choice_.markOut) {
        // All four values go into one arg call, which replaces them in a single pass, so a file
        // name that contains "%3" is not taken for a place marker.
        label->setText(
            Text("range_marks",
                 QStringLiteral("From the in mark at %1 of %2\nto the out mark at %3 of %4"))
                .arg(Clock(choice_.markIn->ms), NameOf(recordings, choice_.markIn->recording),
                     Clock(choice_.markOut->ms), NameOf(recordings, choice_.markOut->recording)));
    } else {
        label->setText(Text("range_around", QStringLiteral("Around %1 of %2"))
                           .arg(Clock(choice_.positionMs), NameOf(recordings, choice_.current)));
    }
    Skin()->RedrawBackground(QStringLiteral("range"), kSkinStatic);
}

// Without both marks the start is counted back from the playing position and is not limited here:
// at 4000 ms with 10 seconds before, it is -6000 ms in the current recording.
ClipPoint CExportDlg::RangeStart() const {
    if (choice_.markIn && choice_.markOut) {
        return *choice_.markIn;
    }
    return {choice_.current, choice_.positionMs - Seconds("before", kDefaultSecondsBefore) * 1000};
}

// The counterpart of RangeStart: at 4000 ms with 10 seconds after, the end is 14000 ms, even if
// the current recording is shorter than that.
ClipPoint CExportDlg::RangeEnd() const {
    if (choice_.markIn && choice_.markOut) {
        return *choice_.markOut;
    }
    return {choice_.current, choice_.positionMs + Seconds("after", kDefaultSecondsAfter) * 1000};
}

// The list decides; the default is used only when there is no list, nothing is selected or the
// entry lies beyond the table.
ExportLayout CExportDlg::ChosenLayout() const {
    const auto* layout =
        qobject_cast<QComboBox*>(FindControl(kSkinComboBox, QStringLiteral("layout")));
    const int entry = layout != nullptr ? layout->currentIndex() : -1;
    if (entry >= 0 && entry < static_cast<int>(std::size(kLayoutOfEntry))) {
        return kLayoutOfEntry[entry];
    }
    return choice_.hasRear ? ExportLayout::kRearInset : ExportLayout::kFront;
}

void CExportDlg::OnBrowse() {
    SaveFileRequest request;
    request.owner = this;
    // An emptied name still opens the save window in the folder shown.
    request.fileName = FilePath().isEmpty() ? folder_ : FilePath();
    request.filter = QtFileFilter(Text("save_filter", QStringLiteral("MP4 video (*.mp4)|*.mp4||")));
    // Replacing is asked when the export starts, for the name with its extension.
    request.confirmOverwrite = false;
    // An empty answer leaves the file and folder as they were.
    const QString chosen = GetSaveFileName(request);
    if (!chosen.isEmpty()) {
        ShowFile(chosen);
    }
}

// Runs the checks in order, and each one that fails returns before the job is touched. The path
// must have its final form before the check for an existing file, since both that check and the
// remembered first press go by it.
void CExportDlg::OnStart() {
    if (IsRunning() || choice_.recordings.empty()) {
        return;
    }
    if (!choice_.marksRefused.isEmpty()) {
        SetStatus(choice_.marksRefused);
        return;
    }
    QString path = FilePath();
    if (path.isEmpty()) {
        // With no name the save window opens once; if there is still none afterwards, the export
        // is dropped without a message.
        OnBrowse();
        path = FilePath();
        if (path.isEmpty()) {
            return;
        }
    }
    // Only a name without any suffix gets one: "trip" becomes "trip.mp4", but "trip.v2" stays, as
    // "v2" counts as its suffix.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + Text("save_ext", QStringLiteral("mp4"));
    }
    path = QFileInfo(path).absoluteFilePath();
    const ExportLayout layout = ChosenLayout();
    if (LayoutNeedsRear(layout) && !choice_.hasRear) {
        SetStatus(Text("no_rear", QStringLiteral("This recording has no rear camera.")));
        return;
    }
    // An existing file is replaced only when Export is pressed again for it.
    const bool exists = QFileInfo::exists(path);
    // The press is remembered for this very path, so after a change of name to another existing
    // file the question comes again.
    if (exists && replaceAsked_ != path) {
        replaceAsked_ = path;
        SetStatus(
            Text("export_exists", QStringLiteral("%1 exists. Press Export again to replace it."))
                .arg(QFileInfo(path).fileName()));
        return;
    }
    // The consent is used up by this attempt; a later export to the same file asks anew.
    replaceAsked_.clear();
    ExportJobRequest request;
    request.recordings = choice_.recordings;
    request.from = RangeStart();
    request.to = RangeEnd();
    request.options.outputPath = path.toStdString();
    request.options.layout = layout;
    const auto* overlay =
        qobject_cast<QCheckBox*>(FindControl(kSkinCheckBox, QStringLiteral("overlay")));
    // A skin without the check box exports with the overlay.
    request.options.overlay = overlay == nullptr || overlay->isChecked();
    request.options.speedUnit = choice_.speedUnit;
    request.options.inset = choice_.inset;
    // True only for a file that was there and was confirmed by the second press; a new name goes
    // out without leave to replace anything.
    request.options.overwrite = exists;
    // The window turns to its running state only once the job has taken the request. ShowFile then
    // shows the path as it is really used, with any added extension.
    if (job_.Start(std::move(request))) {
        ShowFile(path);
        ShowRunning(true);
        Skin()->ShowControl(QStringLiteral("open_folder"), kSkinImgButton, false);
        SetStatus(Text("export_running", QStringLiteral("Exporting the clip...")));
    }
}

void CExportDlg::OnOpenFolder() {
    if (!lastClip_.isEmpty()) {
        const QString folder = QFileInfo(lastClip_).absolutePath();
        // The folder is captured by value, so the callback does not depend on this method's locals
        // whenever it is called.
        OpenLocalPath(folder, [folder](const QString& reason) {
            MessageBox(nullptr,
                       QStringLiteral("No application opened the folder %1.").arg(folder) +
                           (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason),
                       QString(), MB_OK | MB_ICONWARNING);
        });
    }
}

// Only passes the wish to the job; the buttons and fields change back in OnFinished, when the job
// reports its end.
void CExportDlg::OnCancel() {
    job_.Cancel();
}

void CExportDlg::OnClose() {
    // An export that runs goes on; the window comes back when it ends.
    hide();
}

// Ignoring the event keeps Qt from closing the window itself, so the title bar and the skin's
// close button both end in the same hiding.
void CExportDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

void CExportDlg::OnProgress(qint64 doneMs, qint64 totalMs) {
    if (auto* bar = qobject_cast<CTextProgressCtrl*>(
            FindControl(kSkinProgress, QStringLiteral("progress")))) {
        // Percent of the clip: 1500 of 6000 ms gives 25. A total of 0 shows as 0 and avoids a
        // division by zero.
        bar->SetPos(totalMs > 0 ? static_cast<int>(doneMs * 100 / totalMs) : 0);
    }
}

// Cancelling is tested before failure, so a cancelled run is not reported as an error. After a
// failure the bar stays where the export stopped.
void CExportDlg::OnFinished(bool ok, bool cancelled, const QString& error, const QString& output) {
    ShowRunning(false);
    auto* bar =
        qobject_cast<CTextProgressCtrl*>(FindControl(kSkinProgress, QStringLiteral("progress")));
    if (cancelled) {
        if (bar != nullptr) {
            bar->SetPos(0);
        }
        SetStatus(Text("export_cancelled",
                       QStringLiteral("The export was cancelled; no clip was saved.")));
    } else if (!ok) {
        SetStatus(
            Text("export_failed", QStringLiteral("The clip could not be exported: %1")).arg(error));
    } else {
        if (bar != nullptr) {
            bar->SetPos(100);
        }
        // Set on success only, so a failed or cancelled export keeps the clip before it. Its
        // folder button, hidden when the export started, returns with the next SetChoice.
        lastClip_ = output;
        SetStatus(Text("export_done", QStringLiteral("Saved as %1")).arg(output));
        Skin()->ShowControl(QStringLiteral("open_folder"), kSkinImgButton, true);
    }
    // The window tells the end (it comes back if it was closed), without a box: the viewer
    // plays on under it.
    show();
    raise();
    emit ExportEnded(ok, output);
}

void CExportDlg::SetStatus(const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("status")))) {
        label->setText(text);
        Skin()->RedrawBackground(QStringLiteral("status"), kSkinStatic);
    }
}

// Start and cancel take each other's place, and the inputs are locked while the job runs. When it
// ends, the file field always opens again, but the seconds stay locked if marks, set or refused,
// rule the range; this reads choice_, which SetChoice leaves alone during a run.
void CExportDlg::ShowRunning(bool running) {
    Skin()->ShowControl(QStringLiteral("start"), kSkinImgButton, !running);
    Skin()->ShowControl(QStringLiteral("cancel"), kSkinImgButton, running);
    for (const char* name : {"file", "before", "after"}) {
        if (CEditEx* edit = Edit(name)) {
            edit->setEnabled(!running && (std::string_view(name) == "file" ||
                                          !((choice_.markIn && choice_.markOut) ||
                                            !choice_.marksRefused.isEmpty())));
        }
    }
    for (QWidget* control : {FindControl(kSkinComboBox, QStringLiteral("layout")),
                             FindControl(kSkinCheckBox, QStringLiteral("overlay")),
                             FindControl(kSkinImgButton, QStringLiteral("browse"))}) {
        if (control != nullptr) {
            control->setEnabled(!running);
        }
    }
}
