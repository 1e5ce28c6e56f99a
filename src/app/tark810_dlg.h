#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_list_fill.h"
#include "app/playback_note.h"
#include "foundation/app_registry.h"
#include "platform/background_task.h"
#include "platform/message_numbers.h"
#include "playback/vrk_player.h"
#include "recordings/recording_name_layout.h"
#include "recordings/sort_string_array.h"
#include "skin/skin_dialog.h"
#include "start/viewer_start.h"
#include "telemetry/gps.h"
#include "telemetry/map_dlg.h"
#include "telemetry/t810_parser.h"

class CArchiveView;
class CCaptureCommands;
class CClipCommands;
class CViewerSettingsCommands;
class CArchiveSearchCommands;
struct ArchiveViewHost;
class CImportCommand;
class CKeepCommand;
struct CaptureCommandsHost;
struct ImportCommandHost;
class CFullScreen;
struct FullScreenHost;

class CCorvaneConfig;
class CTripView;
struct TripViewHost;
class CGSensorGraph;
class CMapCtrl;
class CSkinListCtrl;
class CSpeedCtrl;

// The main viewer window. Its start-up reads the settings description of the program folder,
// loads the skin pack and its own description, passes the password gate and then wires its
// parts in a fixed order; every control comes from the skin, and a step whose control the skin
// lacks does nothing. When the window goes, the settings are written back.
class CTARK810Dlg : public CSkinDialog, public CMapDlgOwner {
    Q_OBJECT
public:
    // `executablePath` names the program whose folder holds the settings description (its base
    // name + ".xml") and the skin pack, or whose installed data folder does (ProgramFolder);
    // empty: this process's executable.
    explicit CTARK810Dlg(const QString& executablePath = QString(), QWidget* parent = nullptr);
    ~CTARK810Dlg() override;

    // Start-up stopped at the settings description or the window's own description.
    bool StartFailed() const { return startFailed_; }
    // The answer of the password gate's first pass when the program's start asked it before
    // this window existed (1 the right password, -1 a wrong one): the window then goes on from
    // there instead of asking again.
    void SetFirstGateAnswer(int answer) { firstGateAnswer_ = answer; }
    // Start-up ran to its end and the window is ready.
    bool Ready() const { return ready_; }

    bool LoadSettings(const QString& path);
    // 1 go on, 0 close the window, -1 wrong password.
    int RunPasswordGate();
    // Builds the window from its description, once; false when the description cannot be
    // built.
    bool BuildFromSkin();

    // Recording list.
    void SetUpRecordingList();
    // Lists `recordings` sorted. A short list is complete when this returns; a long one is
    // sorted and described on a worker and comes in a slice per turn of the event loop, so
    // the window stays with the user. `filled` runs once the first items are in (at once for
    // a short list).
    void FillRecordingList(const std::function<void()>& filled = {});
    // The list is being made ready on a worker.
    bool Filling() const { return listFill_.Running(); }
    bool AddRecordingItem(int index);
    void DeleteRecording();
    CSortStringArray& Recordings() { return recordings_; }
    CTripView* Trips() const { return tripView_.get(); }
    const RecordingNameLayout& NameLayout() const { return layout_; }

    // Commands.
    void OnClose();
    void OnMinimize();
    void OnSetting();
    void OnAbout();
    void OnStop();
    void OnPrevFile();
    void OnRewind10();
    void OnRewindStep();
    void OnPlay();
    void OnPause();
    void OnForwardStep();
    void OnForward10();
    void OnNextFile();
    void OnOpen();
    void OnMapZoom();
    void OnListView();
    void OnMapView();
    void OnPlaySlider(LPARAM position);
    void OnBrightnessSlider(LPARAM position);
    void OnSpeedSlider(LPARAM position);
    void OnVolumeSlider(LPARAM position);
    void OnListDoubleClick(int item, int subItem);
    void OnFormat();
    // Opens the archive by days (the archive window).
    void OnArchive();

    void OnMapWindowClosed() override;

    // Playback of the list's recordings. How an item comes to be opened: chosen by the user
    // (it plays; a recording that does not open gives its box), a step from the recording on
    // screen (Next, Previous, the timeline, the moment keys: as chosen, but a paused recording
    // keeps the pause), or on its own after the one before ended (one that does not open is
    // marked in the list and passed over with a note instead of a box). True when it opened.
    enum class OpenReason { kChosen, kStep, kAdvance };
    bool OpenItem(int index, OpenReason reason = OpenReason::kChosen);
    // As a double-click on the item, but a paused recording keeps the pause.
    void StepToItem(int item);
    bool OpenFiles(const QString& front, const QString& rear);
    // Plays a recording from outside the list (the archive search's) from `offsetMs`, as a
    // double-click plays an item; false, after its box, when it does not open.
    bool PlayRecordingAt(const QString& front, const QString& rear, int64_t offsetMs);
    void ResetDisplays();
    void PlayNext();
    // Play when paused, pause when playing, otherwise the play command.
    void TogglePlay();
    // Recordings found unreadable are marked in the list in the colour of the description's
    // "list_unreadable_color" (a light red that reads on the default skin without it).
    bool IsMarkedUnreadable(int recording) const;
    uint32_t UnreadableColour() const;
    // The note of the recordings passed over (null before the first).
    CPlaybackNote* PlaybackNote() const { return note_.data(); }

    // The window's messages from the player (stopped, started, paused, position) and the
    // seek requests of the position slider and the G-sensor graph.
    static constexpr UINT kPlayerStopped = WM_APP + 1;
    static constexpr UINT kPlayerStarted = WM_APP + 2;
    static constexpr UINT kPlayerPaused = WM_APP + 3;
    static constexpr UINT kPlayerPosition = WM_APP + 4;
    static constexpr UINT kSeekRequest = WM_APP + 5;

    // What the window keeps (for the commands of later work and for tests).
    uint32_t Volume() const { return volume_; }
    int32_t Brightness() const { return static_cast<int32_t>(brightness_); }
    int32_t RateTenths() const { return rateTenths_; }
    uint32_t SpeedUnit() const { return speedUnit_; }
    // The export window's layout as last chosen (setting Export\Layout; 0: none yet).
    uint32_t& ExportLayoutSetting() { return exportLayout_; }
    const std::u16string& Signature() const { return signature_; }
    const std::u16string& LastFolder() const { return lastFolder_; }
    bool AutoAdvance() const { return autoAdvance_; }
    CMapDlg* MapWindow() const { return mapWindow_.data(); }
    bool MapShown() const { return mapShown_; }
    CCorvaneConfig* CameraConfig() const { return cameraConfig_.get(); }
    CT810Parser& Parser() { return parser_; }
    CVrkPlayer* Player() const { return player_.data(); }
    CClipCommands* ClipCommands() const { return clipCommands_.get(); }
    // The snapshot and report commands (null before start-up has run).
    CCaptureCommands* CaptureCommands() const { return captureCommands_.get(); }
    // The viewer's settings window and its command (null before start-up has run).
    CViewerSettingsCommands* ViewerSettings() const { return viewerSettings_.get(); }
    CArchiveSearchCommands* ArchiveSearch() const { return archiveSearch_.get(); }
    // Where imports go (Archive\Folder, "~/" the home folder) and how much they may take.
    const std::u16string& ArchiveFolder() const { return archiveFolder_; }
    uint32_t ArchiveQuotaGB() const { return archiveQuotaGB_; }
    // The archive by days (null before start-up has run).
    CArchiveView* ArchiveView() const { return archiveView_.get(); }
    // The import of the camera's card into the archive.
    CImportCommand* ImportCommand() const { return importCommand_.get(); }
    CFullScreen* FullScreen() const { return fullScreen_.get(); }
    // The keep key: the archive's recording on screen marked kept (null before start-up).
    CKeepCommand* KeepCommand() const { return keepCommand_.get(); }
    const std::vector<CGps>& GpsTrack() const { return gpsTrack_; }
    const QString& CurrentFile() const { return currentFile_; }
    int32_t ViewerCount() const { return viewerCount_; }
    int32_t LastShownSecond() const { return lastShownSecond_; }

    // The same boxes as the program's start shows before this window exists.
    static constexpr const char* kSettingsLoadFailureText = kViewerSettingsLoadFailureText;
    static constexpr const char* kSkinLoadFailureText = kViewerSkinLoadFailureText;

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the trip view is given of this window.
    TripViewHost TripHost();
    // What the snapshot and report commands are given of this window.
    CaptureCommandsHost CaptureHost();
    // What the archive view is given of this window.
    ArchiveViewHost ArchiveHost();
    // What the import command is given of this window.
    ImportCommandHost ImportHost();
    // What the full-screen view is given of this window.
    FullScreenHost FullScreenHostOf();
    void Fail(const char* text);
    // Writes the stored password to the settings now rather than at the close.
    void StoreSignatureNow();
    void LoadNameLayout();
    // Looks a text of the window's description up by key.
    void BindCommands();
    void SetUpSliders();
    void ApplySpeedUnit();
    void SetUpGSensorGraph();
    void AttachPlayer();
    void ShowTime(const QString& name, int32_t ms);
    void BindKeys();
    void OnPlayerStopped();
    void OnPlayerStarted();
    // The player and its second viewer as a recording on screen shows them.
    void ShowPlayerViewers();
    void OnPlayerPaused();
    void OnTelemetryRead();
    void OnPositionReport(int32_t position);
    void OnSeekRequest(int32_t target);
    CGSensorGraph* GSensorGraph() const;
    CSpeedCtrl* SpeedGauge() const;
    CMapCtrl* TraceMap() const;
    CMapCtrl* MapWindowMap() const;
    void CreateMapWindow();
    void ColourStaticTexts();
    void SetStaticText(const QString& name, const QString& text);
    void ShowListArea(bool list);
    CSkinListCtrl* List() const;
    // 0 stopped, 1 playing, 2 paused, 3 nothing opened yet (also without a player).
    int PlayerState() const;
    void StopPlayer();
    // The item Next and Previous count from: the one playing, else the one that failed to open
    // last; -1 when there is neither.
    int ListPosition() const;
    // A recording that did not open: the box, or, when it was opened on its own after the one
    // before ended, the note; either way its row is marked.
    void ShowOpenFailure(int index, OpenReason reason);
    void MarkUnreadable(int item);
    // The colours of a list item: by kind and trip, or the mark of a recording found unreadable.
    void ColourRecordingItem(int item);
    // After a stop at the end of a recording: when reading it failed instead, its row is
    // marked and the note says where. True when playback must not go on (the card is gone).
    bool PassOverFailedPlayback();
    // The rear file's reading failed while the front plays on: the note says so.
    void OnRearFailed(const CVrkPlayer::PlaybackFailure& failure);
    void AddToNote(const QString& reason, const QString& file);
    // The description's text of `key`, or `fallback` where it has none.
    QString TextOr(const char* key, const char* fallback) const;
    void ListPreparedRecordings(MainListFill fill);

    QString executablePath_;
    std::unique_ptr<CCorvaneConfig> cameraConfig_;
    std::vector<CGps> gpsTrack_;
    // Holds settings of its own: before `settings_`, so they still exist when it writes them.
    std::unique_ptr<CTripView> tripView_;
    // Holds the setting Archive\Folder: before `settings_` for the same reason.
    std::unique_ptr<CImportCommand> importCommand_;
    std::unique_ptr<CFullScreen> fullScreen_;  // also holds settings of its own
    // Bound settings: declared before `settings_`, so they still exist when it writes them.
    std::u16string lastFolder_;
    std::u16string model_;
    std::u16string xmlViewer_;
    std::u16string xmlOpen_;
    std::u16string xmlAbout_;
    std::u16string xmlSetup_;
    std::u16string xmlMap_;
    std::u16string xmlAuth_;
    std::u16string xmlChange_;
    std::u16string xmlSet_;
    std::u16string xmlArchive_;
    std::u16string skinFile_;
    std::u16string version_;
    std::u16string signature_;
    // The address service's key: sent only over https, never shown.
    std::u16string addressKey_;
    std::u16string archiveFolder_;
    uint32_t archiveQuotaGB_ = 0;
    uint32_t brightness_ = 0;  // signed -255..255, stored as its 32-bit pattern
    int32_t rateTenths_ = 10;
    uint32_t volume_ = 100;
    int32_t viewerCount_ = 1;
    uint32_t speedUnit_ = 0;
    uint32_t exportLayout_ = 0;
    QString currentFile_;
    RecordingNameLayout layout_;
    CSortStringArray recordings_;
    CBackgroundTask<MainListFill> listFill_;
    CAppRegistry settings_;
    QPointer<CMapDlg> mapWindow_;
    bool mapShown_ = false;
    QPointer<CVrkPlayer> player_;
    CT810Parser parser_;
    bool autoAdvance_ = true;
    int failedItem_ = -1;     // the list item whose recording did not open last
    QStringList unreadable_;  // paths of the recordings found unreadable
    QPointer<CPlaybackNote> note_;
    int32_t lastShownSecond_ = 0;
    bool startFailed_ = false;
    std::optional<int> firstGateAnswer_;
    bool ready_ = false;
    bool skinBuilt_ = false;
    std::unique_ptr<CClipCommands> clipCommands_;
    std::unique_ptr<CCaptureCommands> captureCommands_;
    std::unique_ptr<CViewerSettingsCommands> viewerSettings_;
    std::unique_ptr<CArchiveSearchCommands> archiveSearch_;
    std::unique_ptr<CArchiveView> archiveView_;
    std::unique_ptr<CKeepCommand> keepCommand_;
};
