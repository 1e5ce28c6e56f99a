/*
 * Runs the card import from the main window: by button, by shortcut, or by offering a card that
 * was just mounted. These ways meet in StartImport, which prepares the archive folder, fills the
 * request from the host's functions and starts the job. The job's signals then drive OnProgress
 * and OnFinished, which update the skin's progress window, or a plain box where the skin has none,
 * and the button's tip. One import runs at a time, and asking for another brings up the progress
 * of the current one.
 */
#include "import_window/import_command.h"

#include <QKeySequence>
#include <QProgressDialog>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "archive_cards/archive_card_files.h"
#include "card/sel_drive_dlg.h"
#include "foundation/app_registry.h"
#include "import_window/import_dlg.h"
#include "platform/cursors.h"
#include "platform/message_box.h"
#include "skin/control_kind_table.h"
#include "skin/skin.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"
#include "skin/x_info_tip.h"

namespace {

constexpr char16_t kImportDescription[] = u"import.xml";
// Wide enough for a file's name and the figures on their lines.
constexpr int kPlainBoxWidth = 460;

// The system's device tree, or the stand-in the environment names.
DeviceRoots DefaultDeviceRoots() {
    DeviceRoots roots;
    const char* standIn = std::getenv("TARK810_DEVICE_ROOT");
    // An unset, empty or relative value leaves the defaults in place. With /tmp/t the devices are
    // looked for in /tmp/t/dev and the mount table in /tmp/t/mountinfo.
    if (standIn != nullptr && standIn[0] == '/') {
        const std::string root = standIn;
        roots.sys = root + "/sys";
        roots.dev = root + "/dev";
        roots.mountInfo = root + "/mountinfo";
        roots.swaps = root + "/swaps";
        roots.processes = root + "/proc";
        roots.blockNodesOnly = false;
    }
    return roots;
}

}  // namespace

CImportCommand::CImportCommand(ImportCommandHost host)
    : host_(std::move(host)), roots_(DefaultDeviceRoots()) {
    // Connected once for the command's life, as the same job object serves one import after
    // another.
    connect(&job_, &CImportJob::ProgressChanged, this, &CImportCommand::OnProgress);
    connect(&job_, &CImportJob::Finished, this, &CImportCommand::OnFinished);
}

// The job goes with the command: a running import is cancelled and waited for.
CImportCommand::~CImportCommand() {
    // Stopped first, so no card is reported while the windows are being taken down.
    watcher_.Stop();
    delete window_.data();
    delete plainBox_.data();
}

void CImportCommand::SetDeviceRoots(const DeviceRoots& roots) {
    roots_ = roots;
    // A watch already running is restarted on the new roots, and its new baseline means cards
    // mounted there already are not offered. Before Bind the roots are just kept for later.
    if (watcher_.Watching()) {
        watcher_.Start(roots_, [this](const CameraCard& card) {
            QTimer::singleShot(0, this, [this, card] { OfferCard(card); });
        });
    }
}

void CImportCommand::Bind() {
    // Without a window there is nothing to bind or to ask in, and the watch is not started either.
    if (host_.window == nullptr) {
        return;
    }
    host_.window->BindEvent(QStringLiteral("import"), kSkinImgButton, kSkinEventClick, this,
                            &CImportCommand::OnImport);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), host_.window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &CImportCommand::OnImport);
    // Offered after the event that reported the card, so no box opens inside the watch.
    watcher_.Start(roots_, [this](const CameraCard& card) {
        // The card is captured by value, since the reference ends with the callback. With this as
        // the context, Qt drops the call if the command is destroyed first.
        QTimer::singleShot(0, this, [this, card] { OfferCard(card); });
    });
}

// Asks the progress window's skin texts first, then the main window's, then takes the fallback. An
// empty text counts as missing, so a skin cannot blank a message.
QString CImportCommand::Text(const char* key, const QString& fallback) const {
    if (window_ != nullptr) {
        QString text = window_->FindText(QString::fromLatin1(key));
        if (!text.isEmpty()) {
            return text;
        }
    }
    if (host_.window != nullptr) {
        QString text = host_.window->FindText(QString::fromLatin1(key));
        if (!text.isEmpty()) {
            return text;
        }
    }
    return fallback;
}

// The host is asked on each call, so a changed setting applies from the next import on.
QString CImportCommand::ArchiveFolder() const {
    const QString folder = host_.archiveFolder ? host_.archiveFolder() : QString();
    return folder.isEmpty() ? QString::fromStdString(ExpandHomeFolder("~/Videos/TARK810")) : folder;
}

void CImportCommand::OnImport() {
    if (job_.IsRunning()) {
        ShowProgressWindow();
        return;
    }
    std::vector<CameraCard> cards;
    {
        // The inner scope restores the pointer before a box or the drive choice opens.
        CWaitCursor wait;
        cards = FindCameraCards(roots_);
    }
    const QString caption = Text("import_title", QStringLiteral("Import card"));
    if (cards.empty()) {
        MessageBox(host_.window,
                   Text("import_no_card",
                        QStringLiteral("No memory card with the camera's recordings was found. "
                                       "Insert the camera's card and try again.")),
                   caption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    // Stays 0 when there is a single card, which is then imported without a question.
    size_t chosen = 0;
    if (cards.size() > 1) {
        CSelDriveDlg select(host_.window);
        select.SetSkin(host_.window != nullptr ? host_.window->Skin() : nullptr);
        for (const CameraCard& card : cards) {
            select.AddDrive(QString::fromStdString(card.drive.displayText));
        }
        if (select.exec() != IDOK) {
            return;
        }
        const int index = select.SelectedIndex();
        // The dialog can be accepted without a usable selection, so the index is checked before it
        // picks a card.
        if (index < 0 || index >= static_cast<int>(cards.size())) {
            return;
        }
        chosen = static_cast<size_t>(index);
    }
    StartImport(cards[chosen]);
}

void CImportCommand::OfferCard(const CameraCard& card) {
    // The order of the tests matters: the key is recorded last, so a card that arrives during
    // another question or an import is not marked as offered and can still be offered when it is
    // mounted again. A card answered with No stays marked.
    if (offering_ || job_.IsRunning() || !offered_.insert(CardKey(roots_, card)).second) {
        return;
    }
    // Held while the box is open, so a card reported in the meantime does not open a second one.
    offering_ = true;
    const QString question =
        Text("import_offer",
             QStringLiteral("The camera's card was inserted:\n\n%1\n\nImport its new recordings "
                            "into the archive?"))
            .arg(QString::fromStdString(card.drive.displayText));
    const int answer =
        MessageBox(host_.window, question, Text("import_title", QStringLiteral("Import card")),
                   MB_ICONQUESTION | MB_YESNO);
    offering_ = false;
    if (answer == IDYES) {
        // StartImport looks at the job again, as an import may have begun while the question was
        // open.
        StartImport(card);
    }
}

void CImportCommand::StartImport(const CameraCard& card) {
    if (job_.IsRunning()) {
        ShowProgressWindow();
        return;
    }
    const QString archive = ArchiveFolder();
    std::error_code error;
    const std::filesystem::path folder(archive.toStdString());
    std::filesystem::create_directories(folder, error);
    // The folder's existence decides, not the error code: a folder that was already there is as
    // good as a new one. The code just supplies the reason in the message.
    if (!std::filesystem::is_directory(folder)) {
        MessageBox(host_.window,
                   Text("import_no_folder",
                        QStringLiteral("The archive folder \"%1\" cannot be made: %2."))
                       .arg(archive, QString::fromStdString(error.message())),
                   Text("import_title", QStringLiteral("Import card")), MB_ICONWARNING | MB_OK);
        return;
    }
    ImportJobRequest request;
    // The host's functions are optional. One that is not set leaves zero here and, for the layout,
    // trip rules and thresholds below, the request's own defaults.
    request.quotaBytes = host_.quotaBytes ? host_.quotaBytes() : 0;
    request.card = card.mountPoint;
    request.archive = archive.toStdString();
    if (host_.layout) {
        request.naming.layout = host_.layout();
    }
    request.naming.videoExt = host_.videoExt ? host_.videoExt() : QString();
    // Covers both a host without the function and one that returns an empty extension.
    if (request.naming.videoExt.isEmpty()) {
        request.naming.videoExt = QStringLiteral("mp4");
    }
    if (host_.tripRules) {
        request.tripRules = host_.tripRules();
    }
    if (host_.thresholds) {
        request.thresholds = host_.thresholds();
    }
    // When the job refuses to start, the last end sentence, the windows and the button's tip stay
    // as they were.
    if (!job_.Start(std::move(request))) {
        return;
    }
    endSentence_.clear();
    ShowProgressWindow();
    if (window_ != nullptr) {
        // The window may still show the end of an earlier import, as it is kept and used again.
        window_->ShowStarted();
    }
    ShowOnButton(Text("import_reading", QStringLiteral("Reading the card...")));
}

// Creates the window on first use and afterwards just shows it again, so a progress window the
// user closed comes back with its contents. Called with no job running, it leaves the plain box's
// text and value alone.
void CImportCommand::ShowProgressWindow() {
    if (window_ == nullptr && FindDescription(kImportDescription) != nullptr) {
        auto* dialog = new CImportDlg(host_.window);
        if (dialog->InitDialog()) {
            connect(dialog, &CImportDlg::CancelRequested, &job_, &CImportJob::Cancel);
            window_ = dialog;
        } else {
            // A window that fails to initialise is dropped, and the plain box below takes over;
            // the next call tries the window again.
            delete dialog;
        }
    }
    if (window_ != nullptr) {
        window_->show();
        window_->raise();
        return;
    }
    // A skin without the window: a plain box with the same texts, as the format window
    // makes its own bar.
    if (plainBox_ == nullptr) {
        // A dialog of the window, as the boxes are: a title and a close button, a fixed size
        // (room for every line), so that it asks for neither minimising nor maximising.
        auto* box =
            new QProgressDialog(host_.window, Qt::Dialog | Qt::CustomizeWindowHint |
                                                  Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        box->setWindowTitle(Text("import_title", QStringLiteral("Import card")));
        box->setCancelButtonText(Text("import_cancel", QStringLiteral("Cancel")));
        box->setRange(0, 100);
        // Left on, these two would reset and hide the box as soon as the value reached 100, before
        // OnFinished has told the end.
        box->setAutoClose(false);
        box->setAutoReset(false);
        // QProgressDialog otherwise waits some seconds before it appears.
        box->setMinimumDuration(0);
        // Not modal, so the main window can still be used during the import.
        box->setModal(false);
        // Four line breaks make five empty lines, which reserve the height before the size is
        // fixed from the hint.
        box->setLabelText(QStringLiteral("\n\n\n\n"));
        box->setFixedSize(std::max(box->sizeHint().width(), kPlainBoxWidth),
                          box->sizeHint().height());
        // Closing the box emits canceled as the button does, so both cancel the import.
        connect(box, &QProgressDialog::canceled, &job_, &CImportJob::Cancel);
        plainBox_ = box;
        plainBox_->move(CentredOn(host_.window, plainBox_->frameGeometry().size()));
    }
    if (job_.IsRunning()) {
        plainBox_->setLabelText(Text("import_reading", QStringLiteral("Reading the card...")));
        plainBox_->setValue(0);
    }
    plainBox_->show();
    plainBox_->raise();
}

void CImportCommand::OnProgress() {
    // The wording is made once, and the same texts feed the window, the plain box and the button's
    // tip, so they agree.
    const ImportProgressTexts texts = DescribeImportProgress(
        job_.Progress(),
        [this](const char* key, const QString& fallback) { return Text(key, fallback); });
    if (window_ != nullptr) {
        window_->ShowProgress(texts);
    }
    if (plainBox_ != nullptr) {
        plainBox_->setLabelText(texts.Joined());
        plainBox_->setValue(texts.percent);
    }
    QStringList figures{texts.files, texts.bytes};
    // An empty remaining time is left out, so the tip does not end in a stray comma.
    if (!texts.left.isEmpty()) {
        figures << texts.left;
    }
    ShowOnButton(
        Text("import_tip", QStringLiteral("Importing the card: %1")).arg(figures.join(", ")));
}

void CImportCommand::OnFinished() {
    const ImportReport& report = job_.Report();
    endSentence_ = ImportEndSentence(
        report, [this](const char* key, const QString& fallback) { return Text(key, fallback); });
    // An empty tip stands for the button's own, which comes back here.
    ShowOnButton(QString());
    // Any outcome but kDone counts as incomplete, which changes how the window tells the end and
    // gives the plain message a warning icon.
    const bool complete = report.outcome == ImportOutcome::kDone;
    if (window_ != nullptr) {
        window_->ShowEnd(endSentence_, complete);
        // The window tells the end, back if it was closed, without a box: playback goes on.
        window_->show();
        window_->raise();
    } else {
        // The progress box goes before the message opens, so the two do not stand together; the
        // next import makes a new one.
        delete plainBox_.data();
        MessageBox(host_.window, endSentence_, Text("import_title", QStringLiteral("Import card")),
                   (complete ? MB_ICONINFORMATION : MB_ICONWARNING) | MB_OK);
    }
    // Sent last: with the plain message, listeners hear of the end after the user has answered it.
    emit ImportEnded();
}

// Does nothing when the skin, its tooltip or the import button is absent, so the import works with
// a skin that lacks them.
void CImportCommand::ShowOnButton(const QString& tip) {
    if (host_.window == nullptr || host_.window->Skin() == nullptr) {
        return;
    }
    QWidget* button = host_.window->FindControl(kSkinImgButton, QStringLiteral("import"));
    CXInfoTip* tooltip = host_.window->Skin()->Tooltip();
    if (button == nullptr || tooltip == nullptr) {
        return;
    }
    // The original tip is read once, before the first replacement. Reading it again later would
    // save a progress text as the button's own.
    if (!buttonTipSaved_) {
        buttonTip_ = tooltip->ToolText(button);
        buttonTipSaved_ = true;
    }
    tooltip->AddTool(button, tip.isEmpty() ? buttonTip_ : tip);
}
