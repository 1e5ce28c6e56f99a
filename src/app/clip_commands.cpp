/*
 * Handles the in and out marks, the export window and the saving of single frames for the main
 * window. A mark is a recording's path with a position inside it, so it stays valid when another
 * recording is played; TimeLineMs turns it into a moment on a clock shared by the recordings whose
 * start is known. Changes to the marks end in ShowMarks, which updates slider, timeline and label.
 * OnExport gathers the run of recordings around the playing one, lets ChooseMarkedRun replace it
 * when both marks are set, and hands the result to an export window that is reused while it
 * exists.
 */
#include "app/clip_commands.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QStandardPaths>
#include <algorithm>
#include <functional>

#include "app/capture_commands.h"
#include "app/main_window_values.h"
#include "app/tark810_dlg.h"
#include "controls/bitmap_slider.h"
#include "controls/trip_timeline.h"
#include "export/export_dlg.h"
#include "platform/message_box.h"
#include "platform/save_file_dialog.h"
#include "playback/vrk_player.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_trips.h"
#include "recordings/sort_string_array.h"
#include "reports/snapshot.h"
#include "skin/control_kind_table.h"
#include "trip_view/trip_view.h"

namespace {

// The layout is a working object that ParsePath fills anew, so one can serve a whole loop. The
// rear stays empty when the layout gives none, when it names the front file itself, or when no
// such file exists.
ClipRecording WithRear(const QString& path, RecordingNameLayout& layout) {
    layout.ParsePath(path);
    const QString rear = layout.RearPath();
    const bool hasRear = !rear.isEmpty() && rear != path && IsFileAtPath(rear);
    return {PathBytes(path), hasRear ? PathBytes(rear) : std::string()};
}

// Paths are compared as the bytes WithRear stored, so the wanted one goes through PathBytes too.
// Only front files are searched; a rear file's path is not found.
std::optional<size_t> IndexIn(const std::vector<ClipRecording>& run, const QString& path) {
    const std::string wanted = PathBytes(path);
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i].front == wanted) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// Keeps the recordings in the folder of `current`, sorts them and reports where `current` ended
// up. If the list lacks it, the run is that one recording, so the result is never empty and
// `index` is always set.
std::vector<ClipRecording> ConsecutiveRecordings(const QStringList& recordings,
                                                 const QString& current, RecordingNameLayout layout,
                                                 size_t* index) {
    const QString folder = QFileInfo(current).absolutePath();
    CSortStringArray run;
    for (const QString& path : recordings) {
        // Another folder holds another kind of recording: it does not continue this drive.
        if (QFileInfo(path).absolutePath() == folder) {
            run.push_back(path);
        }
    }
    if (!run.contains(current)) {
        run = CSortStringArray{current};
    }
    run.Sort();
    std::vector<ClipRecording> out;
    for (const QString& path : run) {
        // Taken before the push, when the size of the output is still the position this path is
        // about to get.
        if (path == current) {
            *index = out.size();
        }
        out.push_back(WithRear(path, layout));
    }
    return out;
}

// Lists a trip's recordings in the order of its members. An empty result means the trip does not
// exist or does not hold `current`; callers take that as the sign to look elsewhere, and `index`
// has a meaning only when the result is not empty.
std::vector<ClipRecording> TripRecordings(const CRecordingTrips& trips, int trip, int current,
                                          RecordingNameLayout layout, size_t* index) {
    std::vector<ClipRecording> out;
    if (trip < 0 || trip >= static_cast<int>(trips.Trips().size())) {
        return out;
    }
    bool found = false;
    for (const TripMember& member : trips.Trips()[static_cast<size_t>(trip)].members) {
        // A member refers to its recording by its place in Paths(), so a number outside that list
        // is skipped.
        if (member.input < 0 || member.input >= trips.Paths().size()) {
            continue;
        }
        if (member.input == current) {
            *index = out.size();
            found = true;
        }
        out.push_back(WithRear(trips.Paths().at(member.input), layout));
    }
    // A run without the current recording would leave the caller with an index that belongs to
    // nothing in it.
    if (!found) {
        out.clear();
    }
    return out;
}

// The position is cut to whole seconds: 125900 ms becomes 125 s and the name ends in
// "_02m05s.mp4". Negative positions count as 0, and minutes beyond 99 simply take more digits.
QString ClipFileName(const QString& recording, int64_t positionMs) {
    const int64_t seconds = std::max<int64_t>(positionMs, 0) / 1000;
    return QStringLiteral("%1_%2m%3s.mp4")
        .arg(QFileInfo(recording).completeBaseName())
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Puts the rear picture beside the front one: "a.png" gives "a_rear.png". A name without a suffix
// gets "png".
QString RearFramePath(const QString& frontPath) {
    const QFileInfo info(frontPath);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("_rear.") + suffix);
}

CClipCommands::CClipCommands(CTARK810Dlg* window) : window_(window) {}

// The export window is a child of the main window and goes with it, cancelling an export
// that still runs.
CClipCommands::~CClipCommands() = default;

CExportDlg* CClipCommands::ExportWindow() const {
    return exportWindow_.data();
}

void CClipCommands::Bind() {
    window_->BindEvent(QStringLiteral("export"), kSkinImgButton, kSkinEventClick, this,
                       &CClipCommands::OnExport);
    window_->BindEvent(QStringLiteral("save_frame"), kSkinImgButton, kSkinEventClick, this,
                       &CClipCommands::OnSaveFrame);
    struct Key {
        Qt::Key key;
        void (CClipCommands::*action)();
    };
    const Key keys[] = {
        {Qt::Key_E, &CClipCommands::OnExport},    {Qt::Key_I, &CClipCommands::OnMarkIn},
        {Qt::Key_O, &CClipCommands::OnMarkOut},   {Qt::Key_X, &CClipCommands::OnClearMarks},
        {Qt::Key_F, &CClipCommands::OnSaveFrame},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key.key), window_);
        // The keys are plain letters, so they must act only while this window is the active one,
        // not while the user types in another top-level window.
        shortcut->setContext(Qt::WindowShortcut);
        // Holding a key down triggers its action once instead of setting marks or opening windows
        // over and over.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, key.action);
    }
    // A recording that opens, or a trip that was read, moves where the marks are drawn and may
    // tell their clock times.
    if (CTripView* trips = window_->Trips()) {
        connect(trips, &CTripView::TripsChanged, this, &CClipCommands::ShowMarks);
    }
    ShowMarks();
}

// An empty skin text counts as missing, so a skin that does not know a key still shows readable
// words.
QString CClipCommands::Text(const char* key, const QString& fallback) const {
    const QString text = window_->FindText(QString::fromLatin1(key));
    return text.isEmpty() ? fallback : text;
}

// Only a playing or paused player counts: in its other states there is no position that a mark or
// an export could use.
bool CClipCommands::HasRecording() const {
    const CVrkPlayer* player = window_->Player();
    return player != nullptr && !window_->CurrentFile().isEmpty() &&
           (player->GetState() == CVrkPlayer::kPlaying ||
            player->GetState() == CVrkPlayer::kPaused);
}

// Takes the mark to set by pointer, so both keys share this code. Without a recording on screen
// the earlier mark stays as it was. The player is not paused; the mark gets the position at the
// moment of the key press.
bool CClipCommands::SetMark(std::optional<Mark>* mark) {
    if (!HasRecording()) {
        return false;
    }
    *mark = Mark{window_->CurrentFile(), window_->Player()->GetPosition()};
    ShowMarks();
    return true;
}

void CClipCommands::OnMarkIn() {
    SetMark(&markIn_);
}

void CClipCommands::OnMarkOut() {
    SetMark(&markOut_);
}

void CClipCommands::OnClearMarks() {
    markIn_.reset();
    markOut_.reset();
    ShowMarks();
}

// Adds the mark's position to its recording's start: a start of 1000000 and a mark at 2500 give
// 1002500. There is no value without a trip view, for a recording the trips do not list, or when
// its start is unknown.
std::optional<int64_t> CClipCommands::TimeLineMs(const Mark& mark) const {
    const CTripView* view = window_->Trips();
    if (view == nullptr) {
        return std::nullopt;
    }
    const int recording = static_cast<int>(view->Trips().Paths().indexOf(mark.recording));
    const std::optional<int64_t> start =
        recording >= 0 ? view->Trips().StartMs(recording) : std::nullopt;
    if (!start) {
        return std::nullopt;
    }
    return *start + mark.ms;
}

QString CClipCommands::MarkText(const Mark& mark) const {
    // The time of day the mark shows, as the camera's clock had it; a recording whose start
    // nobody knows has only its own time.
    if (const std::optional<int64_t> at = TimeLineMs(mark)) {
        return QDateTime::fromMSecsSinceEpoch(*at).toString(QStringLiteral("HH:mm:ss"));
    }
    // FormatClock is given whole seconds: a mark at 65400 ms is shown as the time for 65.
    return FormatClock(static_cast<int32_t>(std::max<int64_t>(mark.ms, 0) / 1000));
}

// Slider and timeline come first because the label part returns early, both when the skin has no
// such label and when its text is unchanged.
void CClipCommands::ShowMarks() {
    DrawMarksOnSlider();
    DrawMarksOnTimeline();
    auto* label = qobject_cast<QLabel*>(window_->FindControl(kSkinStatic, QStringLiteral("marks")));
    if (label == nullptr) {
        return;
    }
    QString text;
    if (markIn_) {
        text += Text("mark_in", QStringLiteral("In %1")).arg(MarkText(*markIn_));
    }
    // The two blanks separate the marks only when the in mark is shown as well.
    if (markOut_) {
        text += (text.isEmpty() ? QString() : QStringLiteral("  ")) +
                Text("mark_out", QStringLiteral("Out %1")).arg(MarkText(*markOut_));
    }
    // This also runs whenever the trips change, so an unchanged text is not set and its background
    // not drawn again.
    if (label->text() == text) {
        return;
    }
    label->setText(text);
    window_->Skin()->RedrawBackground(QStringLiteral("marks"), kSkinStatic);
}

void CClipCommands::DrawMarksOnSlider() {
    auto* slider = qobject_cast<CBitmapSlider*>(
        window_->FindControl(kSkinSlider, QStringLiteral("play_slider")));
    if (slider == nullptr) {
        return;
    }
    std::vector<CBitmapSlider::Mark> marks;
    const QString playing = window_->CurrentFile();
    // A mark at 0 ms yields the start of the playing recording itself on the shared clock.
    const std::optional<int64_t> playingStart =
        playing.isEmpty() ? std::nullopt : TimeLineMs(Mark{playing, 0});
    const auto add = [&](const std::optional<Mark>& mark, ClipMarkKind kind) {
        if (!mark || playing.isEmpty()) {
            return;
        }
        // Stays -1 when the mark lies in another recording and either start is unknown; the range
        // check below then drops it. With both known, a mark at 40000 in a recording that starts
        // at 100000 falls at 20000 in one that starts at 120000.
        int64_t at = -1;
        if (mark->recording == playing) {
            at = mark->ms;
        } else if (const std::optional<int64_t> onLine = TimeLineMs(*mark);
                   onLine.has_value() && playingStart.has_value()) {
            // A mark set in another recording that covers the same moment (an event recording
            // beside the drive's) lies in this one too.
            at = onLine.value() - playingStart.value();
        }
        if (at >= 0 && at <= slider->GetRangeMax()) {
            marks.push_back({static_cast<int>(at), kind});
        }
    };
    add(markIn_, ClipMarkKind::kIn);
    add(markOut_, ClipMarkKind::kOut);
    // Also called with an empty list, so that cleared marks leave the slider.
    slider->SetMarks(std::move(marks));
}

void CClipCommands::DrawMarksOnTimeline() {
    const CTripView* view = window_->Trips();
    CTripTimeline* timeline = view != nullptr ? view->Timeline() : nullptr;
    if (timeline == nullptr) {
        return;
    }
    std::vector<TimelineMark> marks;
    const CRecordingTrips& trips = view->Trips();
    const std::vector<int>& shown = view->TimelineTrips();
    const auto add = [&](const std::optional<Mark>& mark, ClipMarkKind kind) {
        if (!mark) {
            return;
        }
        const int recording = static_cast<int>(trips.Paths().indexOf(mark->recording));
        const TripMember* member = trips.MemberOf(recording);
        // The timeline counts only the trips it shows: with trips 3 and 7 shown, a mark in trip 7
        // gets index 1. Marks in trips that are not shown are left out.
        const auto day = std::find(shown.begin(), shown.end(), trips.TripOf(recording));
        if (member != nullptr && day != shown.end()) {
            marks.push_back(
                {static_cast<int>(day - shown.begin()), member->offsetMs + mark->ms, kind});
        }
    };
    add(markIn_, ClipMarkKind::kIn);
    add(markOut_, ClipMarkKind::kOut);
    timeline->SetMarks(std::move(marks));
}

// Looks for a run that holds both marks in three steps: the run already chosen, then the trip both
// marks share, then the folder of the in mark. With fewer than two marks the choice stays as it
// is; if all steps fail, only marksRefused is set.
void CClipCommands::ChooseMarkedRun(ExportChoice* choice) const {
    if (!markIn_ || !markOut_) {
        return;
    }
    // The search works on a copy, so a refusal leaves the choice with its own recordings.
    std::vector<ClipRecording> run = choice->recordings;
    std::optional<size_t> in = IndexIn(run, markIn_->recording);
    std::optional<size_t> out = IndexIn(run, markOut_->recording);
    const RecordingNameLayout layout = window_->NameLayout();
    if ((!in || !out) && window_->Trips() != nullptr) {
        // Both in one trip that is not the playing one.
        const CRecordingTrips& trips = window_->Trips()->Trips();
        const int inRecording = static_cast<int>(trips.Paths().indexOf(markIn_->recording));
        const int trip = trips.TripOf(inRecording);
        const int outTrip =
            trips.TripOf(static_cast<int>(trips.Paths().indexOf(markOut_->recording)));
        // Trip -1 means no trip; without that test two recordings outside all trips would look
        // like members of the same one.
        if (trip >= 0 && trip == outTrip) {
            size_t index = 0;
            run = TripRecordings(trips, trip, inRecording, layout, &index);
            in = IndexIn(run, markIn_->recording);
            // Both positions are looked up again, since those found in the former run do not hold
            // in this one.
            out = IndexIn(run, markOut_->recording);
        }
    }
    if (!in || !out) {
        // In two trips: what lies between them in their folder, the recordings one after the
        // other as the camera wrote them.
        size_t index = 0;
        // Only the in mark's folder is gathered, so an out mark in a different folder is not found
        // and the marks are refused.
        run = ConsecutiveRecordings(window_->Recordings(), markIn_->recording, layout, &index);
        in = IndexIn(run, markIn_->recording);
        out = IndexIn(run, markOut_->recording);
    }
    if (!in || !out) {
        choice->marksRefused =
            Text("marks_apart",
                 QStringLiteral("The in and out marks lie in recordings that do not follow one "
                                "another in one folder. Set both in one trip or one folder, or "
                                "clear them with X."));
        return;
    }
    // The playing recording need not be part of the marked run; the in mark's recording then
    // becomes the current one, so that the index fits the new list.
    if (const std::optional<size_t> playing = IndexIn(run, window_->CurrentFile())) {
        choice->current = *playing;
    } else {
        choice->current = *in;
    }
    choice->recordings = std::move(run);
    // These indexes count within the run just moved into the choice, so list and points must
    // change together.
    choice->markIn = ClipPoint{*in, markIn_->ms};
    choice->markOut = ClipPoint{*out, markOut_->ms};
}

void CClipCommands::OnExport() {
    if (exportWindow_ != nullptr && exportWindow_->IsRunning()) {
        // One export at a time; its window shows how far it is.
        exportWindow_->show();
        exportWindow_->raise();
        return;
    }
    if (!HasRecording()) {
        MessageBox(window_,
                   Text("error_export", QStringLiteral("Open a recording first. An export cuts "
                                                       "the moments around the playing position.")),
                   Text("app_title", QString()), MB_OK | MB_ICONINFORMATION);
        return;
    }
    CVrkPlayer* player = window_->Player();
    ExportChoice choice;
    // The playing trip's recordings follow one another, also from the event folder; without a
    // trip, the recordings of the folder do.
    if (const CTripView* trips = window_->Trips()) {
        choice.recordings =
            TripRecordings(trips->Trips(), trips->CurrentTrip(), trips->CurrentRecording(),
                           window_->NameLayout(), &choice.current);
    }
    // Covers a missing trip view as well as a playing recording that no trip holds.
    // ConsecutiveRecordings gives at least the playing file, so the list can be indexed further
    // down.
    if (choice.recordings.empty()) {
        choice.recordings = ConsecutiveRecordings(window_->Recordings(), window_->CurrentFile(),
                                                  window_->NameLayout(), &choice.current);
    }
    choice.positionMs = player->GetPosition();
    // Must follow the gathering of the recordings: it searches that run first and may replace both
    // the run and its current index.
    ChooseMarkedRun(&choice);
    choice.hasRear = player->GetChannelCount() > 1;
    // As the speed gauge reads the setting: any value but 0 is mph.
    choice.speedUnit = window_->SpeedUnit() != 0 ? ClipTelemetry::kMph : ClipTelemetry::kKmh;
    if (player->GetViewerCount() > 1) {
        // Where this skin shows the rear picture over the front one.
        const QRect front = player->GetViewerRect(0);
        const QRect rear = player->GetViewerRect(1).translated(-front.topLeft());
        // An inset is set only when the rear picture lies wholly inside the front one, as
        // fractions of the front's size. A front at (10, 20) of 640 x 360 and a rear at (490, 290)
        // of 160 x 90 give 0.75, 0.75, 0.25 and 0.25. The size test prevents a division by zero.
        if (front.width() > 0 && front.height() > 0 &&
            front.contains(rear.translated(front.topLeft()))) {
            choice.inset = {double(rear.x()) / front.width(), double(rear.y()) / front.height(),
                            double(rear.width()) / front.width(),
                            double(rear.height()) / front.height()};
        }
    }
    const uint32_t remembered = window_->ExportLayoutSetting();
    // A setting of 0 or beyond the known layouts is ignored and the choice keeps its default; 1
    // stands for the layout with value 0.
    if (remembered >= 1 && remembered <= std::size(CExportDlg::kLayoutOfEntry)) {
        choice.rememberedLayout = static_cast<ExportLayout>(remembered - 1);
    }
    // Chosen at the first export only: the user's movies folder if it exists, otherwise the home
    // folder. Later exports start from the folder of the last one that succeeded.
    if (lastFolder_.isEmpty()) {
        lastFolder_ = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (lastFolder_.isEmpty() || !QFileInfo(lastFolder_).isDir()) {
            lastFolder_ = QDir::homePath();
        }
    }
    // The suggested name tells where the clip begins: the in mark if the choice took it over, else
    // the playing position.
    const ClipPoint around =
        choice.markIn ? *choice.markIn : ClipPoint{choice.current, choice.positionMs};
    choice.suggestedPath =
        QDir(lastFolder_)
            .filePath(ClipFileName(
                ShownPath(PathFromBytes(choice.recordings[around.recording].front)), around.ms));

    if (exportWindow_ == nullptr) {
        auto* dialog = new CExportDlg(window_);
        // When the window cannot be set up it is deleted and exportWindow_ stays null, so the next
        // attempt builds a new one. The signals are connected only in this branch, once for each
        // window made.
        if (!dialog->InitDialog()) {
            delete dialog;
            return;
        }
        connect(dialog, &CExportDlg::ExportEnded, this, [this](bool ok, const QString& output) {
            if (ok) {
                lastFolder_ = QFileInfo(output).absolutePath();
            }
        });
        // Kept in the settings store as 1 + the layout, 0 being "none chosen yet".
        connect(dialog, &CExportDlg::LayoutChosen, this, [this](ExportLayout layout) {
            window_->ExportLayoutSetting() = static_cast<uint32_t>(layout) + 1;
        });
        exportWindow_ = dialog;
    }
    // Given on each opening, because a reused window would otherwise still hold the recordings and
    // marks of the time before.
    exportWindow_->SetChoice(choice);
    exportWindow_->show();
    exportWindow_->raise();
    exportWindow_->activateWindow();
}

void CClipCommands::OnSaveFrame() {
    CVrkPlayer* player = window_->Player();
    // As the snapshot: a playing recording is paused, so the picture saved is the one shown.
    if (player == nullptr || !window_->CaptureCommands()->PauseForCapture()) {
        return;
    }
    // Both pictures are taken before the save window opens, so they show the moment of the command
    // however long the user takes to choose a name.
    const QImage front = player->CaptureChannel(0);
    const QImage rear = player->CaptureChannel(1);
    if (front.isNull()) {
        MessageBox(window_, QStringLiteral("There is no picture to save yet."), QString(),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    SaveFileRequest request;
    request.owner = window_;
    const int64_t position = player->GetPosition();
    // The name holds the position in milliseconds, padded to six digits: 12345 gives
    // "_012345.png".
    request.fileName = QFileInfo(window_->CurrentFile()).completeBaseName() +
                       QStringLiteral("_%1.png").arg(position, 6, 10, QLatin1Char('0'));
    request.filter =
        QtFileFilter(Text("frame_filter", QStringLiteral("PNG pictures (*.png)|*.png||")));
    const QString chosen = GetSaveFileName(request);
    if (chosen.isEmpty()) {
        return;
    }
    const QString frontPath = SnapshotPath(chosen, QStringLiteral("png"));
    const QString rearPath = RearFramePath(frontPath);
    // Collects the names the user did not choose: the front's when SnapshotPath changed it, and
    // the rear's, which is made from the front's and has not been shown yet.
    QStringList asked;
    if (frontPath != chosen) {
        asked.push_back(frontPath);
    }
    if (!rear.isNull()) {
        asked.push_back(rearPath);
    }
    if (!ConfirmReplace(window_, asked)) {
        return;
    }
    QString error;
    // The rear picture is tried only after the front one was written, so the error shown belongs
    // to the first file that failed; a front picture already written stays on the disk.
    if (!WritePngFile(front, frontPath, &error) ||
        (!rear.isNull() && !WritePngFile(rear, rearPath, &error))) {
        MessageBox(window_, QStringLiteral("The picture could not be saved.\n") + error, QString(),
                   MB_OK | MB_ICONERROR);
    }
}
