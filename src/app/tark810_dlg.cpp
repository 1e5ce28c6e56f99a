#include "app/tark810_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>

#include "app/about_dlg.h"
#include "app/capture_commands.h"
#include "app/clip_commands.h"
#include "app/keep_command.h"
#include "app/main_window_values.h"
#include "app/playback_note.h"
#include "app/player_displays.h"
#include "archive_browser/archive_view.h"
#include "archive_search_window/archive_search_commands.h"
#include "card/corvane_config.h"
#include "card/format_command.h"
#include "card/setup_dlg.h"
#include "controls/bitmap_slider.h"
#include "controls/img_button.h"
#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_colours.h"
#include "controls/skin_list_ctrl.h"
#include "controls/skin_list_feeder.h"
#include "controls/trip_timeline.h"
#include "folders/open_dlg.h"
#include "foundation/read_text_file.h"
#include "full_screen/full_screen.h"
#include "import_window/description_text.h"
#include "import_window/import_command.h"
#include "password/password_gate.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "playback/vrk_player.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_files.h"
#include "recordings/recording_scan.h"
#include "skin/control_kind_table.h"
#include "skin/skin_resources.h"
#include "skin/skin_static.h"
#include "skin/skin_values.h"
#include "skin/x_info_tip.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/gsensor_graph_drawer.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/speed_ctrl.h"
#include "trip_view/trip_view.h"
#include "viewer_settings/viewer_settings_commands.h"

namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

std::filesystem::path FilePathOf(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kGreen = 0x00FF00;
// Up to this many recordings are listed at once; more are made ready on a worker.
constexpr qsizetype kListedAtOnce = 2000;

// The G-sensor graph's set-up: options cleared and set, the layout, and the three curve colours.
constexpr int kGraphOptionsCleared = 0x40004;
constexpr int kGraphOptionsSet = 0x10000;
constexpr int kGraphLayout = 5;
constexpr int kGraphValueRange = 230;

// The speed display blanks after about two seconds of recording time without a newer item.
constexpr float kStaleTicksAtNormalRate = 20.0f;

// Keyboard skips, in seconds.
constexpr int kShortSkip = 1;
constexpr int kLongSkip = 10;

// Long enough to read the keep key's answer, short enough not to stand over the picture.
constexpr int kKeepNoteMs = 5000;

}  // namespace

CTARK810Dlg::CTARK810Dlg(const QString& executablePath, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent),
      executablePath_(executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                               : executablePath),
      tripView_(std::make_unique<CTripView>(TripHost())),
      importCommand_(std::make_unique<CImportCommand>(ImportHost())),
      fullScreen_(std::make_unique<CFullScreen>(FullScreenHostOf())) {
    // The viewer's main window is a normal window to the window manager, not a dialog: it has
    // no owner, is listed as the application, and its boxes and windows are its dialogs.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    setWindowIcon(QApplication::windowIcon());
}

TripViewHost CTARK810Dlg::TripHost() {
    TripViewHost host;
    host.window = this;
    // Asked of the skin, as the player is attached only after the trips are.
    host.player = [this] {
        return qobject_cast<CVrkPlayer*>(FindControl(kSkinVrkPlayer, QStringLiteral("vrkplayer")));
    };
    host.list = [this] { return List(); };
    host.timeline = [this] {
        return qobject_cast<CTripTimeline*>(
            FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
    };
    host.maps = [this] {
        std::vector<CMapCtrl*> maps;
        for (CMapCtrl* map : {TraceMap(), MapWindowMap()}) {
            if (map != nullptr) {
                maps.push_back(map);
            }
        }
        return maps;
    };
    host.speedUnit = [this] { return speedUnit_; };
    host.isMarkedUnreadable = [this](int recording) { return IsMarkedUnreadable(recording); };
    host.unreadableColour = [this] { return UnreadableColour(); };
    host.stepToItem = [this](int item) { StepToItem(item); };
    // As a click on the graph: the window seeks and moves every display.
    host.seek = [this](int32_t positionMs) {
        SendMessage(this, kSeekRequest, 0, static_cast<LPARAM>(positionMs));
    };
    return host;
}

FullScreenHost CTARK810Dlg::FullScreenHostOf() {
    FullScreenHost host;
    host.window = this;
    host.player = [this] { return player_.data(); };
    host.timeline = [this] { return tripView_ ? tripView_->Timeline() : nullptr; };
    host.speedUnit = [this] { return static_cast<int>(speedUnit_); };
    host.togglePlay = [this] { TogglePlay(); };
    host.stop = [this] { OnStop(); };
    host.previous = [this] { OnPrevFile(); };
    host.next = [this] { OnNextFile(); };
    host.back10 = [this] { OnRewind10(); };
    host.forward10 = [this] { OnForward10(); };
    host.stepBack = [this] { OnRewindStep(); };
    host.stepForward = [this] { OnForwardStep(); };
    host.seek = [this](int ms) { PostMessage(this, kSeekRequest, 0, ms); };
    return host;
}

CaptureCommandsHost CTARK810Dlg::CaptureHost() {
    CaptureCommandsHost host;
    host.window = this;
    host.player = [this] { return player_.data(); };
    host.traceMap = [this]() -> QWidget* { return TraceMap(); };
    host.frontFile = [this] { return currentFile_; };
    host.rearFile = [this] { return FilesOfRecording(layout_, currentFile_).rear; };
    host.track = [this] { return gpsTrack_; };
    host.settings = &settings_;
    host.templatePath = ProgramFolder(executablePath_) + QStringLiteral("Report.src");
    host.addressKey = Q(addressKey_);
    return host;
}

ArchiveViewHost CTARK810Dlg::ArchiveHost() {
    ArchiveViewHost host;
    host.window = this;
    host.folder = [this] { return ExpandedArchiveFolder(Q(archiveFolder_)); };
    host.recordings = [this] { return &recordings_; };
    host.list = [this] { return List(); };
    host.fillList = [this](const std::function<void()>& filled) { FillRecordingList(filled); };
    host.playItem = [this](int item) { OnListDoubleClick(item, 0); };
    host.seek = [this](int32_t positionMs) {
        SendMessage(this, kSeekRequest, 0, static_cast<LPARAM>(positionMs));
    };
    return host;
}

ImportCommandHost CTARK810Dlg::ImportHost() {
    ImportCommandHost host;
    host.window = this;
    host.layout = [this] { return layout_; };
    host.videoExt = [this] { return TextOfDescription(xmlOpen_, QStringLiteral("video_ext")); };
    host.tripRules = [this] { return tripView_->Trips().Rules(); };
    host.thresholds = [this] { return tripView_->Trips().Thresholds(); };
    host.archiveFolder = [this] { return ExpandedArchiveFolder(Q(archiveFolder_)); };
    host.quotaBytes = [this] { return uint64_t{archiveQuotaGB_} * 1000000000u; };
    return host;
}

CTARK810Dlg::~CTARK810Dlg() {
    // The map window is owned by this window; it goes first, while what it reports to exists.
    delete mapWindow_.data();
    cameraConfig_.reset();
    // The members then go in reverse order: the parser, then the settings store, which writes
    // every declared key back from the variables bound to it.
}

bool CTARK810Dlg::LoadSettings(const QString& path) {
    std::u16string text;
    if (ReadTextFile(FilePathOf(path), text) == 0) {
        return false;
    }
    settings_.Load(text);
    settings_.Bind(u"\\Model", model_);
    settings_.Bind(u"\\Skin", skinFile_);
    settings_.Bind(u"\\Version", version_);
    // One version: the running build's, shown by the about window and stored for whatever
    // reads the settings, whatever an older build stored.
    version_ = ViewerVersion().toStdU16String();
    settings_.Bind(u"\\LastOpen", lastFolder_);
    settings_.Bind(u"\\Signature", signature_);
    settings_.Bind(u"\\Xml\\Viewer", xmlViewer_);
    settings_.Bind(u"\\Xml\\Open", xmlOpen_);
    settings_.Bind(u"\\Xml\\About", xmlAbout_);
    settings_.Bind(u"\\Xml\\Setup", xmlSetup_);
    settings_.Bind(u"\\Xml\\Map", xmlMap_);
    settings_.Bind(u"\\Xml\\Auth", xmlAuth_);
    settings_.Bind(u"\\Xml\\Change", xmlChange_);
    settings_.Bind(u"\\Xml\\Set", xmlSet_);
    settings_.Bind(u"\\Xml\\Archive", xmlArchive_);
    settings_.Bind(u"\\Config\\Volume", volume_);
    settings_.Bind(u"\\Config\\Brightness", brightness_);
    settings_.Bind(u"\\Config\\SpeedUnit", speedUnit_);
    settings_.Bind(u"\\Config\\AddressKey", addressKey_);
    settings_.Bind(u"\\Export\\Layout", exportLayout_);
    settings_.Bind(u"\\Archive\\Folder", archiveFolder_);
    settings_.Bind(u"\\Archive\\QuotaGB", archiveQuotaGB_);
    tripView_->BindSettings(settings_);
    fullScreen_->BindSettings(settings_);
    return true;
}

// Ends a start that cannot go on. The flag sets this apart from a cancelled password, which closes
// the window without it. The close is posted because OnInitDialog is still running and has yet to
// return.
void CTARK810Dlg::Fail(const char* text) {
    startFailed_ = true;
    MessageBox(this, QString::fromLatin1(text), QStringLiteral("Error"), MB_ICONERROR);
    PostMessage(this, WM_CLOSE);
}

bool CTARK810Dlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();

    if (!LoadSettings(SettingsDescriptionPath(executablePath_))) {
        Fail(kSettingsLoadFailureText);
        return false;
    }

    const QString folder = ProgramFolder(executablePath_);
    // Whether the pack could be read shows in the next step: its descriptions are missing.
    LoadSkinPack(FilePathOf(folder + Q(skinFile_)));
    // Picture paths in the descriptions are relative to the skin folder.
    if (QFileInfo(folder + QStringLiteral("skin")).isDir()) {
        QDir::setCurrent(folder + QStringLiteral("skin"));
    }
    // A description that is missing or describes no window fails the start before the
    // password is asked; the window is built from it once the password has been given, so
    // that the password window shows without waiting for the main window's hundred controls.
    if (!CheckSkin(Q(xmlViewer_))) {
        Fail(kSkinLoadFailureText);
        return false;
    }

    for (;;) {
        const int gate = RunPasswordGate();
        if (gate == 1) {
            break;
        }
        if (gate == 0) {
            PostMessage(this, WM_CLOSE);
            return false;
        }
        // The box's texts come from the window's description.
        if (!BuildFromSkin()) {
            Fail(kSkinLoadFailureText);
            return false;
        }
        const int answer =
            Skin()->SkinMessageBox(this, QStringLiteral("check_sign_error"),
                                   QStringLiteral("app_title"), MB_RETRYCANCEL | MB_ICONERROR);
        if (answer == IDCANCEL) {
            PostMessage(this, WM_CLOSE);
            return false;
        }
    }

    if (!BuildFromSkin()) {
        Fail(kSkinLoadFailureText);
        return false;
    }
    cameraConfig_ = std::make_unique<CCorvaneConfig>(model_);
    LoadNameLayout();
    BindCommands();
    SetUpRecordingList();
    tripView_->AttachSkin();
    SetUpSliders();
    ApplySpeedUnit();
    SetUpGSensorGraph();
    AttachPlayer();
    BindKeys();
    clipCommands_ = std::make_unique<CClipCommands>(this);
    clipCommands_->Bind();
    captureCommands_ = std::make_unique<CCaptureCommands>(CaptureHost());
    captureCommands_->Bind();
    viewerSettings_ = std::make_unique<CViewerSettingsCommands>(
        ViewerSettingsHost{this, &settings_, tripView_.get(), &archiveFolder_, &archiveQuotaGB_,
                           &speedUnit_, [this] { ApplySpeedUnit(); }});
    viewerSettings_->Bind();
    ArchiveSearchWindowHost searchHost;
    searchHost.archiveFolder = [this] { return ExpandedArchiveFolder(Q(archiveFolder_)); };
    searchHost.visibleArea = [this](const std::function<void(std::optional<GeoBox>)>& answer) {
        CMapCtrl* map = mapShown_ ? MapWindowMap() : TraceMap();
        if (map == nullptr || !map->isVisible()) {
            answer(std::nullopt);
            return;
        }
        map->AskVisibleArea([answer](std::optional<CMapCtrl::VisibleArea> area) {
            answer(area ? std::optional<GeoBox>(
                              GeoBox{area->south, area->north, area->west, area->east})
                        : std::nullopt);
        });
    };
    searchHost.play = [this](const QString& front, const QString& rear, int64_t offsetMs) {
        PlayRecordingAt(front, rear, offsetMs);
    };
    archiveSearch_ = std::make_unique<CArchiveSearchCommands>(this, std::move(searchHost));
    archiveSearch_->Bind();
    // A settings description of before the archive window names none: the default's.
    archiveView_ = std::make_unique<CArchiveView>(
        ArchiveHost(), xmlArchive_.empty() ? QStringLiteral("archive.xml") : Q(xmlArchive_));
    BindEvent(QStringLiteral("archive"), kSkinImgButton, kSkinEventClick, this,
              &CTARK810Dlg::OnArchive);
    importCommand_->Bind();
    fullScreen_->Bind();
    keepCommand_ = std::make_unique<CKeepCommand>(
        KeepCommandHost{this, [this] { return currentFile_; },
                        [this] { return ExpandedArchiveFolder(Q(archiveFolder_)); },
                        [this](const QString& sentence, const QString& file) {
                            AddToNote(sentence, file);  // made and placed over the picture
                            note_->ShowBriefly(sentence, file, kKeepNoteMs);
                        }});
    keepCommand_->Bind();
    lastShownSecond_ = 0;
    ShowTime(QStringLiteral("p_time"), 0);
    ShowTime(QStringLiteral("d_time"), 0);
    CreateMapWindow();
    if (auto* listFile =
            qobject_cast<CImgButton*>(FindControl(kSkinImgCheckBox, QStringLiteral("list_file")))) {
        listFile->SetCheck(true);
    }
    // Centred on the screen before its window exists, where Qt would centre it only once the
    // window had been made: the window manager, still busy with the password window, then
    // answered with a stale place that Qt kept, and every global position in the window (the
    // trip window, tooltips, the buttons' hover) was off by the window's own offset.
    if (!testAttribute(Qt::WA_Moved)) {
        move(CentredOn(nullptr, size()));
    }
    ready_ = true;
    return true;
}

// Called from the password loop and again after it, so skinBuilt_ keeps the controls from being
// created twice. The flag is set only once LoadSkin has succeeded; a failed load is not remembered
// as done.
bool CTARK810Dlg::BuildFromSkin() {
    if (skinBuilt_) {
        return true;
    }
    if (!LoadSkin(Q(xmlViewer_))) {
        return false;
    }
    skinBuilt_ = true;
    ColourStaticTexts();
    if (CXInfoTip* tip = Skin()->Tooltip()) {
        tip->SetLookupMode(0);
    }
    setWindowIcon(QApplication::windowIcon());
    return true;
}

int CTARK810Dlg::RunPasswordGate() {
    if (firstGateAnswer_) {
        // Asked by the program's start before this window was loaded (start/viewer_start.h).
        return std::exchange(firstGateAnswer_, std::nullopt).value();
    }
    const PasswordGateAnswer answer = AskPassword(
        {Q(xmlSet_), Q(xmlAuth_), Q(xmlChange_)}, signature_, [this] { StoreSignatureNow(); },
        this);
    return answer == PasswordGateAnswer::kRight    ? 1
           : answer == PasswordGateAnswer::kGaveUp ? 0
                                                   : -1;
}

void CTARK810Dlg::StoreSignatureNow() {
    settings_.WriteNow(u"\\Signature");
}

// Works on the palette's text colour only. Entries whose window is gone or is not a CSkinStatic
// fail the cast and are left alone.
void CTARK810Dlg::ColourStaticTexts() {
    if (const CSkinControlArray* statics = Skin()->Items().Controls(kSkinStatic)) {
        for (const auto& entry : statics->Items()) {
            if (auto* label = qobject_cast<CSkinStatic*>(entry.second.window.data())) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, Qt::white);
                label->setPalette(palette);
            }
        }
    }
}

void CTARK810Dlg::LoadNameLayout() {
    // A description without the required layout texts leaves the layout as constructed: the
    // recordings are then listed without dates and all as normal recordings.
    RecordingNameLayout layout;
    // Loaded into a local object, so a failed load cannot touch layout_.
    if (layout.LoadFromTexts(DescriptionText())) {
        layout_ = layout;
    }
}

void CTARK810Dlg::BindCommands() {
    struct Click {
        const char* name;
        int kind;
        void (CTARK810Dlg::*method)();
    };
    const Click clicks[] = {
        {"close", kSkinImgButton, &CTARK810Dlg::OnClose},
        {"minimize", kSkinImgButton, &CTARK810Dlg::OnMinimize},
        {"setting", kSkinImgButton, &CTARK810Dlg::OnSetting},
        {"about", kSkinImgButton, &CTARK810Dlg::OnAbout},
        {"stop", kSkinImgButton, &CTARK810Dlg::OnStop},
        {"prev_file", kSkinImgButton, &CTARK810Dlg::OnPrevFile},
        {"rew_10", kSkinImgButton, &CTARK810Dlg::OnRewind10},
        {"rew_step", kSkinImgButton, &CTARK810Dlg::OnRewindStep},
        {"play", kSkinImgButton, &CTARK810Dlg::OnPlay},
        {"pause", kSkinImgButton, &CTARK810Dlg::OnPause},
        {"forw_step", kSkinImgButton, &CTARK810Dlg::OnForwardStep},
        {"forw_10", kSkinImgButton, &CTARK810Dlg::OnForward10},
        {"next_file", kSkinImgButton, &CTARK810Dlg::OnNextFile},
        {"open", kSkinImgButton, &CTARK810Dlg::OnOpen},
        {"del_file", kSkinImgButton, &CTARK810Dlg::DeleteRecording},
        {"map_zoom", kSkinImgButton, &CTARK810Dlg::OnMapZoom},
        {"list_file", kSkinImgCheckBox, &CTARK810Dlg::OnListView},
        {"list_map", kSkinImgCheckBox, &CTARK810Dlg::OnMapView},
    };
    for (const Click& click : clicks) {
        BindEvent(QString::fromLatin1(click.name), click.kind, kSkinEventClick, this, click.method);
    }
    struct Slide {
        const char* name;
        void (CTARK810Dlg::*method)(LPARAM);
    };
    const Slide slides[] = {
        {"play_slider", &CTARK810Dlg::OnPlaySlider},
        {"brt_slider", &CTARK810Dlg::OnBrightnessSlider},
        {"spd_slider", &CTARK810Dlg::OnSpeedSlider},
        {"vol_slider", &CTARK810Dlg::OnVolumeSlider},
    };
    for (const Slide& slide : slides) {
        BindEvent(QString::fromLatin1(slide.name), kSkinSlider, kSkinEventClick, this,
                  slide.method);
    }
    BindEvent(QStringLiteral("file_list"), kSkinListCtrl, kSkinEventDoubleClick, this,
              &CTARK810Dlg::OnListDoubleClick);
    BindEvent(QStringLiteral("et_format"), kSkinImgButton, kSkinEventClick, this,
              &CTARK810Dlg::OnFormat);
}

// The background is redrawn with every new text. A skin without this label is no error, so callers
// need not test for it.
void CTARK810Dlg::SetStaticText(const QString& name, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, name))) {
        label->setText(text);
        Skin()->RedrawBackground(name, kSkinStatic);
    }
}

// Gives the sliders their ranges and first positions, with the labels to match. It runs before the
// player is attached, so nothing here reaches the player.
void CTARK810Dlg::SetUpSliders() {
    if (auto* volume =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("vol_slider")))) {
        volume->SetRange(0, 100);
        volume->SetPos(static_cast<int>(volume_));
        SetStaticText(QStringLiteral("volume"), VolumeText(volume_));
    }
    if (auto* bright =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("brt_slider")))) {
        bright->SetRange(0, 510);
        // Position 255 stands for 255 - 255 = 0, the middle of the range, so each start with this
        // slider begins at neutral brightness whatever value was loaded. The volume above does
        // take its loaded value.
        bright->SetPos(255);
        brightness_ = 0;
        SetStaticText(QStringLiteral("bright"), BrightnessText(Brightness()));
    }
    if (auto* speed =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("spd_slider")))) {
        speed->SetRange(1, 21);
        speed->SetPos(11);
        SetStaticText(QStringLiteral("speed"), RateText(rateTenths_));
    }
    if (auto* play =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("play_slider")))) {
        // An empty range until OpenFiles knows a duration.
        play->SetRange(0, 0);
    }
}

// The graph and the gauge carry no meta-object of their own, so they are told by their class.
CGSensorGraph* CTARK810Dlg::GSensorGraph() const {
    return dynamic_cast<CGSensorGraph*>(FindControl(kSkinGraph, QStringLiteral("gsensor")));
}

CSpeedCtrl* CTARK810Dlg::SpeedGauge() const {
    return dynamic_cast<CSpeedCtrl*>(FindControl(kSkinSpeed, QStringLiteral("speed")));
}

CMapCtrl* CTARK810Dlg::TraceMap() const {
    return qobject_cast<CMapCtrl*>(FindControl(kSkinMap, QStringLiteral("trace_map")));
}

// The second map, in its own window. It is null once OnClose has deleted that window, so callers
// test the result each time and do not keep it.
CMapCtrl* CTARK810Dlg::MapWindowMap() const {
    return mapWindow_ != nullptr ? qobject_cast<CMapCtrl*>(mapWindow_->Map()) : nullptr;
}

void CTARK810Dlg::ApplySpeedUnit() {
    if (CSpeedCtrl* speed = SpeedGauge()) {
        speed->SetUnit(static_cast<int>(speedUnit_));
    }
}

void CTARK810Dlg::SetUpGSensorGraph() {
    CGSensorGraph* graph = GSensorGraph();
    if (graph == nullptr) {
        return;
    }
    // Bits outside the two masks keep the values the graph was created with.
    graph->options = (graph->options & ~kGraphOptionsCleared) | kGraphOptionsSet;
    graph->Layout(kGraphLayout);
    graph->SetColor(4, 0x00FF00);
    graph->SetColor(5, 0x0000FF);
    graph->SetColor(6, 0xFFFF00);
}

void CTARK810Dlg::AttachPlayer() {
    // Without a player the volume is not applied and one viewer is assumed.
    player_ = qobject_cast<CVrkPlayer*>(FindControl(kSkinVrkPlayer, QStringLiteral("vrkplayer")));
    if (player_ == nullptr) {
        return;
    }
    // The player goes under its siblings, so the controls laid over the video stay visible.
    player_->lower();
    const int check = AttachDisplays(player_, &parser_, GSensorGraph(), TraceMap(), SpeedGauge());
    const char* errorKey = nullptr;
    switch (check) {
        case -1:
            errorKey = "src_filter_error";
            break;
        case -2:
            errorKey = "video_codec_error";
            break;
        case -3:
            errorKey = "audio_codec_error";
            break;
        default:
            break;
    }
    if (errorKey != nullptr) {
        Skin()->SkinMessageBox(this, QString::fromLatin1(errorKey), QStringLiteral("err_title"),
                               MB_OK | MB_ICONERROR);
    }
    player_->SetVolume(static_cast<int>(volume_));
    player_->SetReapplyPictureOnOpen(true);
    connect(player_.data(), &CVrkPlayer::TelemetryRead, this, &CTARK810Dlg::OnTelemetryRead);
    connect(player_.data(), &CVrkPlayer::RearFailed, this, &CTARK810Dlg::OnRearFailed);
    viewerCount_ = player_->GetViewerCount();
}

// Cuts to whole seconds: 61999 ms shows as 00:01:01.
void CTARK810Dlg::ShowTime(const QString& name, int32_t ms) {
    if (auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, name))) {
        label->setText(FormatClock(ms / 1000));
        Skin()->RedrawBackground(name, kSkinStatic);
    }
}

void CTARK810Dlg::BindKeys() {
    // What users of video players expect; Enter and Escape stay swallowed (keyPressEvent).
    // Window shortcuts come before the focused control, so they work while the list has focus.
    struct Key {
        QKeySequence sequence;
        std::function<void()> action;
    };
    const Key keys[] = {
        {QKeySequence(Qt::Key_Space), [this] { TogglePlay(); }},
        {QKeySequence(Qt::Key_Left),
         [this] {
             if (player_ != nullptr) {
                 player_->SkipBackward(kShortSkip);
             }
         }},
        {QKeySequence(Qt::Key_Right),
         [this] {
             if (player_ != nullptr) {
                 player_->SkipForward(kShortSkip);
             }
         }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { OnRewind10(); }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { OnForward10(); }},
        {QKeySequence(Qt::Key_PageUp), [this] { OnPrevFile(); }},
        {QKeySequence(Qt::Key_PageDown), [this] { OnNextFile(); }},
        {QKeySequence(Qt::Key_A), [this] { OnArchive(); }},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, key.action);
    }
}

// Builds the map window at the start and keeps it hidden, so that it can take tracks before it is
// first opened; OnMapZoom shows it.
void CTARK810Dlg::CreateMapWindow() {
    auto* map = new CMapDlg(Q(xmlMap_), this);
    mapWindow_ = map;
    map->SetOwner(this);
    map->InitDialog();
    // Tested again because InitDialog may have ended with the window gone; `map` would then
    // dangle.
    if (mapWindow_ != nullptr) {
        mapWindow_->hide();
    }
    mapShown_ = false;
}

CSkinListCtrl* CTARK810Dlg::List() const {
    return qobject_cast<CSkinListCtrl*>(FindControl(kSkinListCtrl, QStringLiteral("file_list")));
}

void CTARK810Dlg::SetUpRecordingList() {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    list->SetSingleSelection(true);
    // The bar goes along with continuous playback, unless the user has picked another row.
    list->SetSelectionFollowsCurrent(true);
    // The skin may give every colour; these are the window's own where it gives none.
    SkinListColours::WindowDefaults(SkinListWindow::Main, *list)
        .FromTexts(DescriptionText())
        .ApplyTo(*list);
}

void CTARK810Dlg::FillRecordingList(const std::function<void()>& filled) {
    listFill_.Cancel();
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    list->DeleteAllItems();
    failedItem_ = -1;
    // Another folder, or the same read anew: what could not be read then is tried again.
    unreadable_.clear();
    if (note_ != nullptr) {
        note_->Dismiss();
    }
    if (recordings_.size() > kListedAtOnce) {
        CRecordingTrips rules;
        rules.SetRules(tripView_->Trips().Rules(), tripView_->Trips().Thresholds());
        // The old trips go with the old items until the new ones are ready.
        tripView_->AdoptRecordings(rules, layout_);
        listFill_.Start(
            [recordings = recordings_, layout = layout_, rules, fields = tripView_->Fields(),
             columns = list->ColumnCount()](const std::atomic<bool>&) {
                return PrepareMainList(recordings, layout, rules, fields, columns);
            },
            [this, filled](MainListFill fill) {
                ListPreparedRecordings(std::move(fill));
                if (filled) {
                    // A turn of its own: what follows (opening a recording) is work enough.
                    QTimer::singleShot(0, this, filled);
                }
            });
        return;
    }
    recordings_.Sort();
    tripView_->SetRecordings(recordings_, layout_);
    for (int i = 0; i < recordings_.size();) {
        if (AddRecordingItem(i)) {
            ++i;
        } else {
            recordings_.removeAt(i);
        }
    }
    if (tripView_->Trips().RecordingCount() != recordings_.size()) {
        tripView_->OnRecordingRemoved(recordings_, layout_);
    }
    if (list->GetItemCount() > 0) {
        list->SetSelectionMark(0);
        list->SelectItem(0, true);
        list->SetFocusItem(0);
    }
    if (filled) {
        filled();
    }
}

void CTARK810Dlg::ListPreparedRecordings(MainListFill fill) {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    FreeInBackground(std::exchange(recordings_, std::move(fill.recordings)));
    tripView_->AdoptRecordings(std::move(fill.trips), layout_);
    const int kindColumn = tripView_->KindColumn();
    for (size_t i = 0; i < fill.items.size(); ++i) {
        ListItemRecord& item = fill.items[i];
        const int kind = fill.kinds[i];
        if (kindColumn > 0 && kind != 0) {
            item.colours.assign(item.texts.size(), list->textColour);
            item.colours[static_cast<size_t>(kindColumn)] = kind == 1 ? kYellow : kGreen;
        }
        tripView_->ColourRecord(&item, static_cast<int>(i), list->textColour);
    }
    list->Feeder()->Start(std::move(fill.items));
    if (list->GetItemCount() > 0) {
        list->SetSelectionMark(0);
        list->SelectItem(0, true);
        list->SetFocusItem(0);
    }
}

bool CTARK810Dlg::AddRecordingItem(int index) {
    CSkinListCtrl* list = List();
    if (list == nullptr || index < 0 || index >= recordings_.size()) {
        return false;
    }
    // The skin decides the columns (kind, date and file unless it names others).
    const int item = list->AddItem(tripView_->ItemTexts(index, list->ColumnCount()));
    if (item < 0) {
        return false;
    }
    list->SetItemValue(item, index);
    ColourRecordingItem(item);
    return true;
}

void CTARK810Dlg::ColourRecordingItem(int item) {
    CSkinListCtrl* list = List();
    const int index = list != nullptr ? list->GetItemValue(item) : -1;
    if (index < 0 || index >= recordings_.size()) {
        return;
    }
    if (IsMarkedUnreadable(index)) {
        MarkUnreadable(item);
        return;
    }
    for (int column = 0; column < list->ColumnCount(); ++column) {
        list->SetItemColour(item, column, list->textColour);
    }
    const RecordingRow row = MakeRecordingRow(recordings_.at(index), index, layout_);
    const int kindColumn = tripView_->KindColumn();
    if (kindColumn > 0 && row.kindIndex == 1) {
        list->SetItemColour(item, kindColumn, kYellow);
    } else if (kindColumn > 0 && row.kindIndex == 2) {
        list->SetItemColour(item, kindColumn, kGreen);
    }
    tripView_->ColourItem(list, item, index);
}

namespace {

constexpr const char* kMissingFileText =
    "The recording is no longer there. Its file or the memory card was removed:";

}  // namespace

bool CTARK810Dlg::IsMarkedUnreadable(int recording) const {
    return recording >= 0 && recording < recordings_.size() &&
           unreadable_.contains(recordings_.at(recording));
}

uint32_t CTARK810Dlg::UnreadableColour() const {
    constexpr uint32_t kLightRed = 0x8080FF;  // #FF8080
    const QString text = FindText(QStringLiteral("list_unreadable_color")).trimmed();
    return text.isEmpty() ? kLightRed : SkinColourText(text.toStdU16String(), kLightRed);
}

void CTARK810Dlg::MarkUnreadable(int item) {
    CSkinListCtrl* list = List();
    if (list == nullptr || item < 0 || item >= list->GetItemCount()) {
        return;
    }
    const int idx = list->GetItemValue(item);
    if (idx >= 0 && idx < recordings_.size() && !unreadable_.contains(recordings_.at(idx))) {
        unreadable_.push_back(recordings_.at(idx));
    }
    // Every cell of the row, so it reads as one unplayable row whatever the columns are.
    const uint32_t colour = UnreadableColour();
    for (int column = 0; column < list->ColumnCount(); ++column) {
        list->SetItemColour(item, column, colour);
    }
    list->viewport()->update();
}

QString CTARK810Dlg::TextOr(const char* key, const char* fallback) const {
    const QString text = FindText(QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

void CTARK810Dlg::AddToNote(const QString& reason, const QString& file) {
    if (note_ == nullptr) {
        note_ = new CPlaybackNote(this);
    }
    note_->Add(reason, file);
    // Over the foot of the picture, where the eye is; without a player, over the window.
    const QRect area = player_ != nullptr ? player_->geometry() : rect();
    note_->PlaceOver(player_ != nullptr && player_->parentWidget() != this
                         ? QRect(player_->parentWidget()->mapTo(this, area.topLeft()), area.size())
                         : area);
}

void CTARK810Dlg::DeleteRecording() {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    const std::vector<int> selected = list->GetSelectedItems();
    if (selected.empty()) {
        return;
    }
    const int sel = selected.front();
    const int idx = list->GetItemValue(sel);
    if (sel == list->GetCurrentItem() && (PlayerState() == 1 || PlayerState() == 2)) {
        OnStop();
    }
    // The recording is its front file and its rear file: both go, and the question names them.
    const CSkinText* question = Skin()->Items().FindText(QStringLiteral("del_file_msg"));
    if (question == nullptr || idx < 0 || idx >= recordings_.size()) {
        return;
    }
    const RecordingFiles files = FilesOfRecording(layout_, recordings_.at(idx));
    // Cancel is the default button: a stray Enter must not delete a recording.
    if (MessageBox(this, TextNamingFiles(question->text, files.All()),
                   FindText(QStringLiteral("del_title")),
                   MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
        return;
    }
    if (!DeleteRecordingFiles(files)) {
        Skin()->SkinMessageBox(this, QStringLiteral("del_fail_msg"), QStringLiteral("del_title"),
                               MB_OK | MB_ICONERROR);
        return;
    }
    list->DeleteItem(sel);
    recordings_.removeAt(idx);
    if (failedItem_ == sel) {
        failedItem_ = -1;
    } else if (failedItem_ > sel) {
        --failedItem_;
    }
    for (int item = 0; item < list->GetItemCount(); ++item) {
        const int value = list->GetItemValue(item);
        if (value > idx) {
            list->SetItemValue(item, value - 1);
        }
    }
    tripView_->OnRecordingRemoved(recordings_, layout_);
}

// Without a player this answers kNothingOpened. Methods that go on only when the state is playing
// or paused may therefore use player_ without a null test, and several do, such as OnSpeedSlider
// and MakeReport.
int CTARK810Dlg::PlayerState() const {
    return player_ != nullptr ? player_->GetState() : CVrkPlayer::kNothingOpened;
}

// The advance goes off first: the player's stopped report is handled inside Stop, and with the
// flag still set OnPlayerStopped would open the next recording. Clearing the current and the
// failed row leaves Next and Previous without a starting point.
void CTARK810Dlg::StopPlayer() {
    autoAdvance_ = false;
    if (player_ != nullptr) {
        player_->Stop();
        player_->hide();
    }
    if (CSkinListCtrl* list = List()) {
        list->SetCurrentItem(-1);
    }
    failedItem_ = -1;
}

// The row that Next and Previous count from: the playing one, else the one that last failed to
// open, else -1. A result of 0 or more also proves that the list exists, which PlayNext and
// OnNextFile rely on when they use it.
int CTARK810Dlg::ListPosition() const {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return -1;
    }
    const int current = list->GetCurrentItem();
    if (current >= 0) {
        return current;
    }
    return failedItem_ < list->GetItemCount() ? failedItem_ : -1;
}

bool CTARK810Dlg::OpenItem(int index, OpenReason reason) {
    if (player_ == nullptr) {
        return false;
    }
    CSkinListCtrl* list = List();
    const bool listed = list != nullptr && index >= 0 && index < list->GetItemCount();
    const bool keepPause = reason == OpenReason::kStep && PlayerState() == CVrkPlayer::kPaused;
    if (reason != OpenReason::kAdvance && note_ != nullptr) {
        note_->Dismiss();  // the user has gone on from what it said
    }
    // Before the stop, whose report clears the displays: the maps may keep the trip.
    tripView_->OnOpening(listed ? list->GetItemValue(index) : -1);
    if (PlayerState() == CVrkPlayer::kPlaying || PlayerState() == CVrkPlayer::kPaused) {
        player_->Stop();  // its stopped report is handled inside
    }
    if (!listed) {
        return false;
    }
    const int idx = list->GetItemValue(index);
    if (idx < 0 || idx >= recordings_.size()) {
        return false;
    }
    currentFile_ = recordings_.at(idx);
    layout_.ParsePath(currentFile_);
    const QString rear = layout_.RearPath();
    ResetDisplays();
    // A file without duration is stopped inside the open; with the advance still on, that stop
    // would open this same item again without end. Playing turns the advance back on.
    autoAdvance_ = false;
    if (!OpenFiles(currentFile_, rear)) {
        tripView_->OnOpenFailed();
        ShowOpenFailure(index, reason);
        return false;
    }
    failedItem_ = -1;
    if (unreadable_.removeAll(currentFile_) > 0) {
        ColourRecordingItem(index);  // it reads again (the file was put back or mended)
    }
    tripView_->OnOpened(idx, player_->GetDuration());
    if (keepPause) {
        // On its first picture, as the started report shows a playing one.
        autoAdvance_ = true;
        ShowPlayerViewers();
        player_->PauseOpened();
    } else {
        player_->Play();
    }
    list->SetCurrentItem(index);
    // Also when the recording before ended and this one follows on its own.
    list->EnsureVisible(index);
    return true;
}

void CTARK810Dlg::StepToItem(int item) {
    CSkinListCtrl* list = List();
    if (list == nullptr || item < 0 || item >= list->GetItemCount()) {
        return;
    }
    autoAdvance_ = false;
    OpenItem(item, OpenReason::kStep);
}

void CTARK810Dlg::ShowOpenFailure(int index, OpenReason reason) {
    // Nothing plays now: no picture of the recording before, no row marked as playing. The
    // failed item still counts for Next and Previous, so they move past it.
    player_->hide();
    if (CSkinListCtrl* list = List()) {
        list->SetCurrentItem(-1);
    }
    failedItem_ = index;
    MarkUnreadable(index);
    // A file that is not there any more (deleted, or its card pulled) is not damaged.
    const bool gone = !QFileInfo::exists(currentFile_);
    const QString missing = TextOr("missing_file", kMissingFileText);
    if (reason == OpenReason::kAdvance) {
        AddToNote(gone ? missing
                       : TextOr("passed_over_file",
                                "This recording cannot be played and was passed over. Its file "
                                "may be damaged:"),
                  currentFile_);
        return;
    }
    const QString text = gone ? missing : FindText(QStringLiteral("invalid_file"));
    const QString caption = FindText(QStringLiteral("invalid_file_title"));
    MessageBox(this,
               TextNamingFiles(text.isEmpty() ? QStringLiteral("Invalid video file.") : text,
                               {currentFile_}),
               caption.isEmpty() ? QStringLiteral("File Error") : caption, MB_ICONERROR);
}

bool CTARK810Dlg::PlayRecordingAt(const QString& front, const QString& rear, int64_t offsetMs) {
    if (player_ == nullptr) {
        return false;
    }
    // Chosen as a double-click chooses: what played is stopped, not advanced from.
    autoAdvance_ = false;
    tripView_->OnOpening(-1);
    StopPlayer();
    currentFile_ = front;
    ResetDisplays();
    if (!OpenFiles(front, rear)) {
        tripView_->OnOpenFailed();
        MessageBox(this, TextNamingFiles(TextOr("invalid_file", "Invalid video file."), {front}),
                   TextOr("invalid_file_title", "File Error"), MB_ICONERROR);
        return false;
    }
    player_->Play();
    SendMessage(this, kSeekRequest, 0, static_cast<LPARAM>(offsetMs));
    return true;
}

bool CTARK810Dlg::OpenFiles(const QString& front, const QString& rear) {
    if (player_ == nullptr) {
        return false;
    }
    // A rear path that names no file is no rear channel: the front file then plays alone.
    const QString rearFile = IsFileAtPath(rear) ? rear : QString();
    const int64_t duration = player_->Open(front, rearFile, &gpsTrack_);
    if (duration <= 0) {
        return false;
    }
    const int32_t durationMs =
        static_cast<int32_t>(std::min<int64_t>(duration, std::numeric_limits<int32_t>::max()));
    ShowTime(QStringLiteral("d_time"), durationMs);
    if (auto* slider =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("play_slider")))) {
        slider->SetRange(0, durationMs, false);
    }
    const float rate = static_cast<float>(rateTenths_) / 10.0f;
    player_->SetRate(rate);
    // A rate chosen while nothing played counts for the speed display's blanking too.
    if (CSpeedCtrl* speed = SpeedGauge()) {
        speed->SetStaleLimit(static_cast<int>(kStaleTicksAtNormalRate / rate));
    }
    if (CGSensorGraph* graph = GSensorGraph()) {
        graph->SetValueRange(kGraphValueRange);
        graph->SetTimeRange(durationMs);
        graph->update();
    }
    return true;
}

void CTARK810Dlg::OnTelemetryRead() {
    // The telemetry arrives after the open, read off this thread; the map window gets the
    // main map's track once all of it is there (a whole trip is on both already).
    CMapCtrl* map = TraceMap();
    CMapCtrl* bigMap = MapWindowMap();
    if (map != nullptr && bigMap != nullptr && !tripView_->MapsShowTrip()) {
        bigMap->CopyTrackFrom(*map);
        if (bigMap->drawLine) {  // as the skin says, as for the main window's map
            bigMap->DrawTrack();
        }
    }
}

// Puts the displays back to the state without a recording. OpenItem calls it before each open, so
// nothing of the last recording shows while the next one loads, and OnPlayerStopped calls it when
// no other recording follows.
void CTARK810Dlg::ResetDisplays() {
    if (CGSensorGraph* graph = GSensorGraph()) {
        graph->Reset();
        graph->update();
    }
    tripView_->ResetMaps();
    if (CSpeedCtrl* speed = SpeedGauge()) {
        speed->Clear();
        speed->Blank();
        speed->update();
    }
    if (auto* slider =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("play_slider")))) {
        slider->SetRange(0, 0, true);
    }
    // The label is drawn again only if it shows something other than 0. lastShownSecond_ must go
    // back with it, or the first second of the next recording could be taken for already shown.
    if (FindControl(kSkinStatic, QStringLiteral("p_time")) != nullptr && lastShownSecond_ != 0) {
        lastShownSecond_ = 0;
        ShowTime(QStringLiteral("p_time"), 0);
    }
    ShowTime(QStringLiteral("d_time"), 0);
    gpsTrack_.clear();
}

void CTARK810Dlg::PlayNext() {
    CSkinListCtrl* list = List();
    const int cur = ListPosition();
    // On its own, playback goes on past recordings that do not open (each is marked and named
    // in the note, and passed over at once the next time) to the next one that does, up to the
    // end of the list; once the folder of the recordings has gone (the card was pulled), the
    // ones after it are gone too.
    for (int next = cur + 1; list != nullptr && cur >= 0 && next < list->GetItemCount(); ++next) {
        if (IsMarkedUnreadable(list->GetItemValue(next))) {
            continue;  // found so already: it is not tried again on the way
        }
        if (OpenItem(next, OpenReason::kAdvance)) {
            return;
        }
        if (!QFileInfo::exists(QFileInfo(currentFile_).absolutePath())) {
            break;
        }
    }
    StopPlayer();
}

void CTARK810Dlg::TogglePlay() {
    if (PlayerState() == CVrkPlayer::kPlaying) {
        OnPause();
    } else {
        OnPlay();
    }
}

// Receives the player's reports and the posted seek requests. For the last two, lParam carries a
// position in milliseconds, which fits 32 bits because OpenFiles limits the duration.
LRESULT CTARK810Dlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kPlayerStopped:
            OnPlayerStopped();
            return 0;
        case kPlayerStarted:
            OnPlayerStarted();
            return 0;
        case kPlayerPaused:
            OnPlayerPaused();
            return 0;
        case kPlayerPosition:
            OnPositionReport(static_cast<int32_t>(lParam));
            return 0;
        case kSeekRequest:
            OnSeekRequest(static_cast<int32_t>(lParam));
            return 0;
        default:
            return CSkinDialog::WindowProc(message, wParam, lParam);
    }
}

void CTARK810Dlg::OnPlayerStopped() {
    if (player_ != nullptr) {
        player_->RepaintVideo();
    }
    Skin()->ShowControl(QStringLiteral("pause"), kSkinImgButton, false);
    Skin()->ShowControl(QStringLiteral("play"), kSkinImgButton, true);
    if (autoAdvance_) {
        if (PassOverFailedPlayback()) {
            return;
        }
        PlayNext();
    } else {
        ResetDisplays();
    }
}

void CTARK810Dlg::OnRearFailed(const CVrkPlayer::PlaybackFailure& failure) {
    // Said as a read of the recording that failed, but nothing is passed over: the front
    // picture still plays.
    const int32_t second = static_cast<int32_t>(
        std::clamp<int64_t>(failure.positionMs / 1000, 0, std::numeric_limits<int32_t>::max()));
    AddToNote(TextOr("read_error_rear",
                     "Reading the rear camera's file failed at %1 (%2); the front camera plays "
                     "on:")
                  .arg(FormatClock(second), failure.reason),
              failure.path);
}

bool CTARK810Dlg::PassOverFailedPlayback() {
    std::optional<CVrkPlayer::PlaybackFailure> failure;
    if (player_ != nullptr) {
        failure = player_->LastPlaybackFailure();
    }
    CSkinListCtrl* list = List();
    if (!failure || list == nullptr || failure->path != currentFile_) {
        return false;
    }
    MarkUnreadable(list->GetCurrentItem());
    const bool gone = !QFileInfo::exists(currentFile_);
    if (gone) {
        AddToNote(TextOr("missing_file", kMissingFileText), currentFile_);
    } else {
        const int32_t second = static_cast<int32_t>(std::clamp<int64_t>(
            failure->positionMs / 1000, 0, std::numeric_limits<int32_t>::max()));
        AddToNote(TextOr("read_error_file",
                         "Reading this recording failed at %1, so it was passed over (%2):")
                      .arg(FormatClock(second), failure->reason),
                  currentFile_);
    }
    // With the folder of the recordings gone (the card pulled), the ones after it are gone too.
    if (gone && !QFileInfo::exists(QFileInfo(currentFile_).absolutePath())) {
        StopPlayer();
        return true;
    }
    return false;
}

void CTARK810Dlg::OnPlayerStarted() {
    autoAdvance_ = true;
    ShowPlayerViewers();
    Skin()->ShowControl(QStringLiteral("pause"), kSkinImgButton, true);
    Skin()->ShowControl(QStringLiteral("play"), kSkinImgButton, false);
}

void CTARK810Dlg::ShowPlayerViewers() {
    if (player_ != nullptr && viewerCount_ > 1) {
        player_->ShowViewer(1, player_->GetChannelCount() > 1);
        if (!player_->IsViewerVisible(1)) {
            // The window's background shows where the second picture was.
            const QRect rect = player_->GetViewerRect(1);
            repaint(QRect(player_->mapTo(this, rect.topLeft()), rect.size()));
        }
    }
    if (player_ != nullptr) {
        player_->show();
    }
}

void CTARK810Dlg::OnPlayerPaused() {
    Skin()->ShowControl(QStringLiteral("pause"), kSkinImgButton, false);
    Skin()->ShowControl(QStringLiteral("play"), kSkinImgButton, true);
}

// Brings the displays to one position in the current recording, for the player's reports and for
// seeks alike. The maps are the exception to that time base: they get what MapPosition makes of
// the position, while the graph, slider and speed gauge take it as it comes. Displays without data
// are skipped.
void CTARK810Dlg::OnPositionReport(int32_t position) {
    tripView_->OnPosition(position);
    CMapCtrl* map = TraceMap();
    if (map != nullptr && !map->Points().empty()) {
        // Maps that show the whole trip take the time in the trip.
        const int32_t mapPosition = tripView_->MapPosition(position);
        // A hidden map window is not kept up to date; OnMapZoom gives it the position when it
        // opens.
        if (mapShown_) {
            if (CMapCtrl* bigMap = MapWindowMap()) {
                bigMap->ShowPositionAt(mapPosition);
            }
        }
        map->ShowPositionAt(mapPosition);
    }
    CGSensorGraph* graph = GSensorGraph();
    if (graph != nullptr && graph->SampleCount() > 0) {
        graph->SetCursor(position);
    }
    if (auto* slider =
            qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("play_slider")))) {
        // Painted in the same pass as the frame that comes with this report: painting it on
        // its own cost a flush and a round trip to the display server ten times a second.
        slider->SetPos(position);
    }
    CSpeedCtrl* speed = SpeedGauge();
    if (speed != nullptr && speed->ItemCount() > 0) {
        speed->ShowAt(position);
    }
    // The playing time changes once a second; only then is its text drawn again.
    if (FindControl(kSkinStatic, QStringLiteral("p_time")) != nullptr) {
        // Whole seconds are compared: 1900 and 1999 ms both count as 1 and draw nothing new, 2000
        // ms draws 00:00:02.
        const int32_t second = position / 1000;
        if (second != lastShownSecond_) {
            lastShownSecond_ = second;
            ShowTime(QStringLiteral("p_time"), position);
        }
    }
}

// The displays are moved here as well, so they follow the slider at once and do not wait for the
// player's next report.
void CTARK810Dlg::OnSeekRequest(int32_t target) {
    if (player_ != nullptr) {
        player_->SeekTo(target, true);
    }
    OnPositionReport(target);
}

// Playback stops while the map window still exists, because handling the stop resets the displays.
// The window is then deleted here, and the destructor finds a null pointer, whose deletion does
// nothing.
void CTARK810Dlg::OnClose() {
    StopPlayer();
    if (mapWindow_ != nullptr) {
        delete mapWindow_.data();
    }
    mapShown_ = false;
    done(IDOK);
}

void CTARK810Dlg::OnMinimize() {
    showMinimized();
}

void CTARK810Dlg::OnSetting() {
    // The window may have been pointed at another card; the next opening starts there.
    lastFolder_ =
        RunCameraSettings(Q(xmlSetup_), Q(lastFolder_), cameraConfig_.get(), this).toStdU16String();
}

void CTARK810Dlg::OnAbout() {
    CAboutDlg about(Q(xmlAbout_), Q(version_), this);
    about.exec();
}

void CTARK810Dlg::OnStop() {
    StopPlayer();
}

void CTARK810Dlg::OnPrevFile() {
    const int cur = ListPosition();
    if (cur > 0) {
        StepToItem(cur - 1);
    }
}

void CTARK810Dlg::OnNextFile() {
    CSkinListCtrl* list = List();
    const int cur = ListPosition();
    if (cur >= 0 && cur + 1 < list->GetItemCount()) {
        StepToItem(cur + 1);
    }
}

void CTARK810Dlg::OnRewind10() {
    if (player_ != nullptr) {
        player_->SkipBackward(kLongSkip);
    }
}

// Pausing first makes this a step: the picture stays at the new place, where OnRewind10 lets
// playback run on.
void CTARK810Dlg::OnRewindStep() {
    if (player_ != nullptr) {
        player_->Pause();
        player_->SkipBackward(kShortSkip);
    }
}

// What Play does depends on the state. Paused resumes. Stopped or never opened opens the selected
// row, or the first one if none is selected, or asks for a folder when the list is empty. While
// playing it does nothing.
void CTARK810Dlg::OnPlay() {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    const int state = PlayerState();
    if (state == CVrkPlayer::kStopped || state == CVrkPlayer::kNothingOpened) {
        const std::vector<int> selected = list->GetSelectedItems();
        if (!selected.empty()) {
            OpenItem(selected.front());
        } else if (list->GetItemCount() == 0) {
            OnOpen();
        } else {
            OpenItem(0);
        }
    } else if (state == CVrkPlayer::kPaused) {
        player_->Play();
    }
}

void CTARK810Dlg::OnPause() {
    if (player_ != nullptr) {
        player_->Pause();
    }
}

void CTARK810Dlg::OnForwardStep() {
    if (player_ != nullptr) {
        player_->Pause();
        player_->SkipForward(kShortSkip);
    }
}

void CTARK810Dlg::OnForward10() {
    if (player_ != nullptr) {
        player_->SkipForward(kLongSkip);
    }
}

// Card formatting comes with its window.
void CTARK810Dlg::OnFormat() {
    RunFormatCommand(this);
}

void CTARK810Dlg::OnArchive() {
    if (archiveView_ != nullptr) {
        archiveView_->Open();
    }
}

void CTARK810Dlg::OnListDoubleClick(int item, int) {
    CSkinListCtrl* list = List();
    if (list == nullptr || item < 0 || item >= list->GetItemCount()) {
        return;
    }
    autoAdvance_ = false;
    OpenItem(item);
}

void CTARK810Dlg::OnOpen() {
    COpenDlg open(Q(xmlOpen_), &recordings_, Q(lastFolder_), layout_, this);
    open.SetTripRules(tripView_->Trips().Rules());
    const int result = open.exec();
    lastFolder_ = open.Folder().toStdU16String();
    if (result != IDOK) {
        return;
    }
    FillRecordingList([this] {
        if (!recordings_.isEmpty()) {
            // As a double-click on the first item: what played before is stopped, not
            // advanced.
            autoAdvance_ = false;
            OpenItem(0);
        }
    });
}

// The list and the map share one area, each with its own button, so exactly one pair is asked to
// show. Both check boxes are set on every call, which makes them behave as a pair: a click on the
// ticked one leaves it ticked.
void CTARK810Dlg::ShowListArea(bool list) {
    if (auto* listFile =
            qobject_cast<CImgButton*>(FindControl(kSkinImgCheckBox, QStringLiteral("list_file")))) {
        listFile->SetCheck(list);
    }
    if (auto* listMap =
            qobject_cast<CImgButton*>(FindControl(kSkinImgCheckBox, QStringLiteral("list_map")))) {
        listMap->SetCheck(!list);
    }
    CSkin* skin = Skin();
    skin->ShowControl(QStringLiteral("trace_map"), kSkinMap, !list);
    skin->ShowControl(QStringLiteral("map_zoom"), kSkinImgButton, !list);
    skin->ShowControl(QStringLiteral("file_list"), kSkinListCtrl, list);
    skin->ShowControl(QStringLiteral("del_file"), kSkinImgButton, list);
}

void CTARK810Dlg::OnListView() {
    ShowListArea(true);
}

void CTARK810Dlg::OnMapView() {
    ShowListArea(false);
}

void CTARK810Dlg::OnMapZoom() {
    if (mapWindow_ != nullptr) {
        mapWindow_->show();
        mapShown_ = true;
        // A page that got the track while its window was hidden had no size to fit it to:
        // it gets the track and the position again now that it is shown.
        CMapCtrl* bigMap = MapWindowMap();
        if (bigMap != nullptr && !bigMap->Points().empty()) {
            if (bigMap->drawLine) {
                bigMap->DrawTrack();
            }
            if (PlayerState() == CVrkPlayer::kPlaying || PlayerState() == CVrkPlayer::kPaused) {
                bigMap->ShowPositionAt(
                    tripView_->MapPosition(static_cast<int32_t>(player_->GetPosition())));
            }
        }
    }
    ShowListArea(true);
}

void CTARK810Dlg::OnMapWindowClosed() {
    mapShown_ = false;
    ShowListArea(false);
}

// Posted, not called: the slider's own event handling returns before WindowProc carries out the
// seek and sets that same slider again.
void CTARK810Dlg::OnPlaySlider(LPARAM position) {
    PostMessage(this, kSeekRequest, 0, position);
}

// Applies the volume at once and keeps it in volume_, which is bound to the settings and so
// survives a restart. Without a player the value is still stored and shown.
void CTARK810Dlg::OnVolumeSlider(LPARAM position) {
    if (QWidget* slider = FindControl(kSkinSlider, QStringLiteral("vol_slider"))) {
        slider->repaint();
    }
    volume_ = static_cast<uint32_t>(std::clamp<LPARAM>(position, 0, 100));
    if (player_ != nullptr) {
        player_->SetVolume(static_cast<int>(volume_));
    }
    SetStaticText(QStringLiteral("volume"), VolumeText(volume_));
}

void CTARK810Dlg::OnBrightnessSlider(LPARAM position) {
    // Limited before the cast, so a position outside the slider's range cannot wrap; 0 gives -255
    // and 510 gives 255.
    const int32_t value =
        BrightnessAtSliderPosition(static_cast<int32_t>(std::clamp<LPARAM>(position, 0, 510)));
    // The bound member is unsigned, so a negative brightness is stored wrapped: -1 becomes
    // 4294967295. The signed `value` is what the player and the label get.
    brightness_ = static_cast<uint32_t>(value);
    // Also while nothing plays: the next recording opens with what the slider shows.
    if (player_ != nullptr) {
        player_->SetBrightness(value);
    }
    if (QWidget* slider = FindControl(kSkinSlider, QStringLiteral("brt_slider"))) {
        slider->repaint();
    }
    SetStaticText(QStringLiteral("bright"), BrightnessText(value));
}

// Turns a position into a rate and snaps the thumb to it. In the lower half two positions share a
// rate: 8 gives 7 / 2 + 5 = 8 tenths and moves the thumb to 7.
void CTARK810Dlg::OnSpeedSlider(LPARAM position) {
    const SpeedSliderStep step =
        SpeedSliderStepAt(static_cast<int32_t>(std::clamp<LPARAM>(position, 1, 21)));
    rateTenths_ = step.rateTenths;
    // With nothing open only rateTenths_ changes, and OpenFiles applies it to the next recording.
    // When a recording is open, the gauge's limit has to change together with the rate.
    if (PlayerState() == CVrkPlayer::kPlaying || PlayerState() == CVrkPlayer::kPaused) {
        const float rate = static_cast<float>(rateTenths_) / 10.0f;
        player_->SetRate(rate);
        if (CSpeedCtrl* speed = SpeedGauge()) {
            speed->SetStaleLimit(static_cast<int>(kStaleTicksAtNormalRate / rate));
        }
    }
    auto* slider =
        qobject_cast<CBitmapSlider*>(FindControl(kSkinSlider, QStringLiteral("spd_slider")));
    if (slider != nullptr) {
        // The thumb is moved only when it does not already stand on the snapped position.
        if (slider->GetPos() != step.position) {
            slider->SetPos(step.position);
        }
        slider->repaint();
    }
    SetStaticText(QStringLiteral("speed"), RateText(rateTenths_));
}

void CTARK810Dlg::keyPressEvent(QKeyEvent* event) {
    // Escape and Enter neither close the window nor press a default button.
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            CSkinDialog::keyPressEvent(event);
    }
}
