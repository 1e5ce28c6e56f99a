#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <functional>
#include <set>
#include <string>

#include "card/removable_drive.h"
#include "import_window/card_watcher.h"
#include "import_window/import_dlg.h"
#include "import_window/import_job.h"
#include "recordings/recording_name_layout.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

class CAppRegistry;
class CSkinDialog;

// What the import command needs of the window it serves, filled in by the window.
struct ImportCommandHost {
    // The window: its skin's texts and boxes, its "import" button, the owner of the windows.
    CSkinDialog* window = nullptr;
    // How the viewer reads recording names: the main window's layout and the folder window's
    // "video_ext".
    std::function<RecordingNameLayout()> layout;
    std::function<QString()> videoExt;
    // The trips' rules and moment thresholds, as the viewer's settings give them.
    std::function<TripRules()> tripRules;
    std::function<MomentThresholds()> thresholds;
    // The archive folder as the setting Archive\Folder names it, "~" read as the home folder,
    // and its quota in bytes (0: none). The window owns the settings, which its settings
    // window changes while the viewer runs.
    std::function<QString()> archiveFolder;
    std::function<uint64_t()> quotaBytes;
};

// The main window's "import card" command, kept out of the window class: the button "import"
// and Ctrl+I copy the recordings of the camera's card that the archive lacks into the archive
// folder (setting Archive\Folder, "~" the home folder, made when missing). The card is the
// one removable drive with the camera's folders, or the one the user picks among several; none
// gives the "import_no_card" box. A card mounted while the viewer runs is offered once. The
// import runs beside playback; its window (the skin's "import.xml", else a plain progress box)
// shows how far it is, and the button's tooltip does while that window is closed. A press
// while an import runs brings its window back. The card is never written.
class CImportCommand : public QObject {
    Q_OBJECT
public:
    explicit CImportCommand(ImportCommandHost host);
    ~CImportCommand() override;

    // After the window's skin is built: the button, the key and the watch for new cards.
    void Bind();

    void OnImport();
    // Imports `card` unless an import runs (then its window comes back).
    void StartImport(const CameraCard& card);
    // A card with the camera's folders was mounted: offered when not offered before.
    void OfferCard(const CameraCard& card);

    // The archive folder the host names; without one, ~/Videos/TARK810.
    QString ArchiveFolder() const;
    // Where cards are looked for; tests and the desktop test stand a device tree in (the
    // environment's TARK810_DEVICE_ROOT, a folder with sys/, dev/ and mountinfo, stands in
    // for the system's when set at start).
    void SetDeviceRoots(const DeviceRoots& roots);
    const DeviceRoots& DeviceRootsInUse() const { return roots_; }

    CImportJob& Job() { return job_; }
    CImportDlg* Window() const { return window_.data(); }
    QProgressDialog* PlainBox() const { return plainBox_.data(); }
    CCardWatcher& Watcher() { return watcher_; }
    // The sentence the last import ended with (empty before the first has ended).
    const QString& EndSentence() const { return endSentence_; }

signals:
    void ImportEnded();

private:
    QString Text(const char* key, const QString& fallback) const;
    void ShowProgressWindow();
    void OnProgress();
    void OnFinished();
    void ShowOnButton(const QString& tip);

    ImportCommandHost host_;
    DeviceRoots roots_;
    CImportJob job_;
    CCardWatcher watcher_;
    QPointer<CImportDlg> window_;
    QPointer<QProgressDialog> plainBox_;
    std::set<std::string> offered_;
    bool offering_ = false;
    QString buttonTip_;  // the button's own tooltip, shown again when no import runs
    bool buttonTipSaved_ = false;
    QString endSentence_;
};
