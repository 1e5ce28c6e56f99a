#include "trip_view/trip_view.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "controls/skin_list_ctrl.h"
#include "controls/trip_timeline.h"
#include "foundation/app_registry.h"
#include "platform/background_task.h"
#include "playback/vrk_player.h"
#include "recordings/file_name_bytes.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/telemetry_file_lines.h"
#include "trip_view/trip_summary_dlg.h"

namespace {

// Every other trip's number in the accent colour, so the list's trips stand apart.
constexpr uint32_t kOddTripColour = 0xFF8C2D;  // #2D8CFF

// A moment key asked again within this of the moment it went to goes on to the next one.
constexpr int64_t kMomentStepMs = 500;

int MarkerOf(MomentKind kind) {
    switch (kind) {
        case MomentKind::kHarshBraking:
            return kMarkerBraking;
        case MomentKind::kHarshAcceleration:
            return kMarkerAcceleration;
        case MomentKind::kSharpCornering:
            return kMarkerCornering;
        case MomentKind::kEventRecording:
            break;
    }
    return kMarkerEvent;
}

// The local calendar day of an instant.
QDate LocalDay(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

}  // namespace

CTripView::CTripView(TripViewHost host)
    : host_(std::move(host)),
      fields_(RecordingFieldsFromText(QString())),
      job_(ReadTelemetryFileLines) {
    connect(&job_, &CTripTelemetryJob::Finished, this, &CTripView::OnJobFinished);
    trips_.SetRules(Rules(), Thresholds());
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &CTripView::RefreshSlice);
}

CTripView::~CTripView() = default;

void CTripView::BindSettings(CAppRegistry& settings) {
    settings.Bind(u"\\Trips\\GapSeconds", gapSeconds_);
    settings.Bind(u"\\Trips\\BrakingMilliG", brakingMilliG_);
    settings.Bind(u"\\Trips\\AccelerationMilliG", accelerationMilliG_);
    settings.Bind(u"\\Trips\\CorneringMilliG", corneringMilliG_);
    settings.Bind(u"\\Xml\\Trip", summaryDescription_);
    trips_.SetRules(Rules(), Thresholds());
}

TripSettingValues CTripView::TripSettings() const {
    return {gapSeconds_, brakingMilliG_, accelerationMilliG_, corneringMilliG_};
}

void CTripView::SetTripSettings(const TripSettingValues& values) {
    gapSeconds_ = values.gapSeconds;
    brakingMilliG_ = values.brakingMilliG;
    accelerationMilliG_ = values.accelerationMilliG;
    corneringMilliG_ = values.corneringMilliG;
    // A reading under way computes figures by the old thresholds: it goes, and the playing
    // trip is read again under the new rules.
    job_.Cancel();
    trips_.SetRules(Rules(), Thresholds());
    RefreshList();
    StartReadingIfNeeded();
    UpdateTimeline();
    ShowTripOnMaps();
    emit TripsChanged();
}

void CTripView::SetImperial(bool imperial) {
    if (summary_ != nullptr) {
        summary_->SetImperial(imperial);
        summary_->Update(trips_, CurrentTrip(), CurrentMoments());
    }
}

TripRules CTripView::Rules() const {
    TripRules rules;
    rules.gapMs = static_cast<int64_t>(gapSeconds_) * 1000;
    return rules;
}

MomentThresholds CTripView::Thresholds() const {
    MomentThresholds thresholds;
    thresholds.brakingG = brakingMilliG_ / 1000.0;
    thresholds.accelerationG = accelerationMilliG_ / 1000.0;
    thresholds.corneringG = corneringMilliG_ / 1000.0;
    return thresholds;
}

void CTripView::AttachSkin() {
    fields_ = RecordingFieldsFromText(host_.window->FindText(QStringLiteral("file_list_fields")));
    mapsFollowTrips_ = SkinShowsTripsOnMaps();
    if (CTripTimeline* timeline = Timeline()) {
        connect(timeline, &CTripTimeline::SeekRequested, this, [this](int dayTrip, qint64 offset) {
            if (dayTrip >= 0 && dayTrip < static_cast<int>(dayTrips_.size())) {
                GoTo(dayTrips_[static_cast<size_t>(dayTrip)], offset);
            }
        });
    }
    BindKeys();
    host_.window->BindEvent(QStringLiteral("trip_summary"), kSkinImgButton, kSkinEventClick, this,
                            &CTripView::OpenSummary);
    // The player reads a recording's telemetry after its open, off this thread; unless the
    // maps show its trip already, that read draws the recording's own track on them, and the
    // whole trip's goes on them once the read is through.
    if (CVrkPlayer* player = Player()) {
        connect(player, &CVrkPlayer::TelemetryRead, this, &CTripView::ShowTripOnMaps);
    }
    connect(this, &CTripView::TripsChanged, this, [this] {
        if (summary_ != nullptr && summary_->isVisible()) {
            summary_->Update(trips_, CurrentTrip(), CurrentMoments());
        }
    });
}

bool CTripView::SkinShowsTripsOnMaps() const {
    // The skin may say what its maps show; a skin that says nothing shows whole trips when it
    // shows trips anywhere else, and a skin of before trips keeps maps of the playing
    // recording.
    const QString said = host_.window->FindText(QStringLiteral("trace_map_track")).trimmed();
    if (said.compare(QLatin1String("trip"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (said.compare(QLatin1String("recording"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    const bool listShowsTrips = FieldColumn(fields_, RecordingField::kTrip) >= 0 ||
                                FieldColumn(fields_, RecordingField::kStart) >= 0 ||
                                FieldColumn(fields_, RecordingField::kLength) >= 0;
    return listShowsTrips || Timeline() != nullptr ||
           host_.window->FindControl(kSkinImgButton, QStringLiteral("trip_summary")) != nullptr;
}

CTripSummaryDlg* CTripView::Summary() const {
    return summary_.data();
}

void CTripView::OpenSummary() {
    if (summary_ == nullptr) {
        // A settings description of before the trip window names none: the default's.
        const QString name = summaryDescription_.empty()
                                 ? QStringLiteral("trip.xml")
                                 : QString::fromStdU16String(summaryDescription_);
        const bool imperial = host_.speedUnit && host_.speedUnit() == 1;
        summary_ = new CTripSummaryDlg(
            name, imperial, [this](int trip, int64_t tripOffsetMs) { GoTo(trip, tripOffsetMs); },
            host_.window);
        if (!summary_->InitDialog()) {
            return;  // its box said so; the window closes itself
        }
        PlaceSummary();
    }
    summary_->Update(trips_, CurrentTrip(), CurrentMoments());
    summary_->show();
    summary_->raise();
}

void CTripView::PlaceSummary() {
    // Its moments are there to be watched: the window opens over the list, beside the picture,
    // not over it (centred on the main window, as dialogs are, it would cover the video). A
    // window taller than the list ends where the list ends, so the timeline under the list
    // stays in view and shows where a double-click on a moment went.
    CSkinListCtrl* list = List();  // hidden behind the small map or not, it has its place
    if (list == nullptr) {
        return;
    }
    const QPoint top = list->mapToGlobal(QPoint(0, 0));
    int x = top.x();
    int y = top.y() + std::min(0, list->height() - summary_->height());
    if (const QScreen* screen = host_.window->screen()) {
        const QRect area = screen->availableGeometry();
        x = std::min(x, area.right() + 1 - summary_->width());
        y = std::max(y, area.top());
    }
    summary_->move(std::max(x, 0), std::max(y, 0));
}

CTripTimeline* CTripView::Timeline() const {
    return host_.timeline ? host_.timeline() : nullptr;
}

CVrkPlayer* CTripView::Player() const {
    return host_.player ? host_.player() : nullptr;
}

std::vector<CMapCtrl*> CTripView::Maps() const {
    return host_.maps ? host_.maps() : std::vector<CMapCtrl*>();
}

bool CTripView::IsMarkedUnreadable(int recording) const {
    return host_.isMarkedUnreadable && host_.isMarkedUnreadable(recording);
}

void CTripView::BindKeys() {
    // Beside the skips of the arrow keys: with Control they go from moment to moment.
    const struct {
        QKeySequence sequence;
        int direction;
    } keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Right), 1},
                {QKeySequence(Qt::CTRL | Qt::Key_Left), -1}};
    for (const auto& key : keys) {
        auto* shortcut = new QShortcut(key.sequence, host_.window);
        shortcut->setContext(Qt::WindowShortcut);
        const int direction = key.direction;
        connect(shortcut, &QShortcut::activated, this,
                [this, direction] { GoToMoment(direction); });
    }
}

CSkinListCtrl* CTripView::List() const {
    return host_.list ? host_.list() : nullptr;
}

void CTripView::SetRecordings(const QStringList& recordings, const RecordingNameLayout& layout) {
    job_.Cancel();
    refreshTimer_.stop();
    refreshNext_ = -1;
    layout_ = layout;
    current_ = -1;
    mapsMembers_.clear();  // the list's indexes change: whatever the maps show is drawn anew
    trips_.SetRecordings(recordings, layout);
    UpdateTimeline();
    emit TripsChanged();
}

void CTripView::AdoptRecordings(CRecordingTrips trips, const RecordingNameLayout& layout) {
    job_.Cancel();
    refreshTimer_.stop();
    refreshNext_ = -1;
    layout_ = layout;
    current_ = -1;
    mapsMembers_.clear();
    // The trips of a long list take a while to free.
    FreeInBackground(std::exchange(trips_, std::move(trips)));
    UpdateTimeline();
    emit TripsChanged();
}

namespace {

// The index in `before` of the one recording `after` lacks, or -1 when the lists differ
// otherwise.
int OnlyOneGone(const QStringList& before, const QStringList& after) {
    if (before.size() != after.size() + 1) {
        return -1;
    }
    qsizetype gone = 0;
    while (gone < after.size() && before.at(gone) == after.at(gone)) {
        ++gone;
    }
    for (qsizetype i = gone; i < after.size(); ++i) {
        if (before.at(i + 1) != after.at(i)) {
            return -1;
        }
    }
    return static_cast<int>(gone);
}

}  // namespace

void CTripView::OnRecordingRemoved(const QStringList& recordings,
                                   const RecordingNameLayout& layout) {
    const QString playing = current_ >= 0 && current_ < trips_.RecordingCount()
                                ? trips_.Paths().at(current_)
                                : QString();
    const int gone = OnlyOneGone(trips_.Paths(), recordings);
    if (gone >= 0) {
        // One recording less: what was read of the others stays, and only its trips change.
        job_.Cancel();
        refreshTimer_.stop();
        refreshNext_ = -1;
        layout_ = layout;
        mapsMembers_.clear();  // the list's indexes change: whatever the maps show is drawn anew
        trips_.RemoveRecording(gone);
    } else {
        SetRecordings(recordings, layout);
    }
    current_ = playing.isEmpty() ? -1 : static_cast<int>(recordings.indexOf(playing));
    RefreshList();
    StartReadingIfNeeded();
    UpdateTimeline();
    emit TripsChanged();
}

std::vector<QString> CTripView::ItemTexts(int recording, int columnCount) {
    if (recording < 0 || recording >= trips_.RecordingCount()) {
        return std::vector<QString>(static_cast<size_t>(std::max(columnCount, 1)));
    }
    return RecordingItemTexts(trips_, recording, fields_, columnCount, layout_);
}

void CTripView::ColourItem(CSkinListCtrl* list, int item, int recording) const {
    const int start = FieldColumn(fields_, RecordingField::kStart);
    if (list != nullptr && start > 0) {
        list->SetItemToolTip(item, start, CameraClockErrorText(trips_, recording));
    }
    const int column = FieldColumn(fields_, RecordingField::kTrip);
    const int trip = trips_.TripOf(recording);
    if (list == nullptr || column < 0 || trip < 0) {
        return;
    }
    // A row marked unreadable keeps its mark in every cell.
    const uint32_t colour = IsMarkedUnreadable(recording) ? host_.unreadableColour()
                            : trip % 2 == 0               ? kOddTripColour
                                                          : list->textColour;
    if (list->GetItemColour(item, column) != colour) {
        list->SetItemColour(item, column, colour);
    }
}

void CTripView::ColourRecord(ListItemRecord* record, int recording, uint32_t textColour) const {
    const int column = FieldColumn(fields_, RecordingField::kTrip);
    const int trip = trips_.TripOf(recording);
    if (column < 0 || trip < 0) {
        return;
    }
    record->colours.resize(std::max(record->colours.size(), static_cast<size_t>(column) + 1),
                           textColour);
    record->colours[static_cast<size_t>(column)] = trip % 2 == 0 ? kOddTripColour : textColour;
}

void CTripView::OnOpening(int recording) {
    mapsKept_ = TripReadyForMaps(trips_.TripOf(recording));
    if (CVrkPlayer* player = Player()) {
        player->SetTrackOnTraceMap(!mapsKept_);
    }
}

void CTripView::OnOpenFailed() {
    mapsKept_ = false;
    if (CVrkPlayer* player = Player()) {
        player->SetTrackOnTraceMap(true);
    }
    ResetMaps();
}

void CTripView::ResetMaps() {
    if (mapsKept_) {
        return;
    }
    mapsShowTrip_ = false;
    mapsMembers_.clear();
    for (CMapCtrl* map : Maps()) {
        map->Reset();
    }
}

void CTripView::OnOpened(int recording, int64_t durationMs) {
    current_ = recording;
    mapsKept_ = false;
    const int before = trips_.TripOf(recording);
    trips_.SetDuration(recording, durationMs);
    if (trips_.TripOf(recording) != before) {
        RefreshList();
    }
    lastPositionMs_ = 0;
    StartReadingIfNeeded();
    UpdateTimeline();
    // Kept through the switch, the maps show this trip already, or another read one that is
    // replaced now; otherwise the player's read draws this recording's track first.
    ShowTripOnMaps();
    if (mapsShowTrip_ &&
        std::find(mapsMembers_.begin(), mapsMembers_.end(), recording) == mapsMembers_.end()) {
        ResetMaps();  // the open changed the trip, which has to be read again
    }
    PrepareNextRecording();
    emit TripsChanged();
}

void CTripView::PrepareNextRecording() {
    CVrkPlayer* player = Player();
    CSkinListCtrl* list = List();
    if (!continuous_ || player == nullptr || list == nullptr) {
        return;
    }
    // The list item after the playing one is what the window opens at the end, past those
    // marked unreadable.
    int next = -1;
    for (int item = 0; item + 1 < list->GetItemCount(); ++item) {
        if (list->GetItemValue(item) == current_) {
            for (int after = item + 1; after < list->GetItemCount() && next < 0; ++after) {
                if (!IsMarkedUnreadable(list->GetItemValue(after))) {
                    next = list->GetItemValue(after);
                }
            }
            break;
        }
    }
    const int trip = trips_.TripOf(current_);
    if (next < 0 || trip < 0 || trips_.TripOf(next) != trip ||
        !trips_.Trips()[static_cast<size_t>(trip)].hasStart) {
        return;  // the next recording is of another drive: no need to hurry
    }
    const QString front = trips_.Paths().at(next);
    RecordingNameLayout layout = layout_;
    layout.ParsePath(front);
    const QString rear = layout.RearPath();
    // As the window opens it: a rear path that names no file is no rear channel.
    player->PrepareNext(front, IsFileAtPath(rear) ? rear : QString());
}

int32_t CTripView::MapPosition(int32_t positionMs) const {
    if (!mapsShowTrip_) {
        return positionMs;
    }
    // From the start of the trip drawn, which a regrouping may have moved since.
    const TripMember* member = trips_.MemberOf(current_);
    const int64_t at =
        (member != nullptr ? member->startMs - mapsStartMs_ : 0) + std::max<int32_t>(positionMs, 0);
    return static_cast<int32_t>(std::clamp<int64_t>(at, 0, std::numeric_limits<int32_t>::max()));
}

bool CTripView::TripReadyForMaps(int trip) const {
    if (!mapsFollowTrips_ || trip < 0 || trip >= static_cast<int>(trips_.Trips().size())) {
        return false;
    }
    const Trip& shown = trips_.Trips()[static_cast<size_t>(trip)];
    for (const TripMember& member : shown.members) {
        if (trips_.Telemetry(member.input) == nullptr) {
            return false;
        }
    }
    return !TripTrack(shown, trips_.MemberTelemetry(trip)).empty();
}

void CTripView::ShowTripOnMaps() {
    const int trip = CurrentTrip();
    CVrkPlayer* player = Player();
    if (trip < 0 || !mapsFollowTrips_) {
        return;
    }
    // A read of the player's that draws the recording's own track would come over the trip's.
    if (player != nullptr && player->TrackOnTraceMap() && player->IsReadingTelemetry()) {
        return;
    }
    const Trip& shown = trips_.Trips()[static_cast<size_t>(trip)];
    std::vector<int> members;
    for (const TripMember& member : shown.members) {
        if (trips_.Telemetry(member.input) == nullptr) {
            return;  // not read yet: the maps keep what they show meanwhile
        }
        members.push_back(member.input);
    }
    const std::vector<CMapCtrl*> maps = Maps();
    if (maps.empty()) {
        return;
    }
    const bool figures = trips_.Statistics(trip) != nullptr;
    const std::vector<TripMoment> moments = CurrentMoments();
    const auto marksOn = [&moments](const CMapCtrl& map) {
        std::vector<CMapCtrl::Mark> marks;
        for (const TripMoment& moment :
             map.Points().empty() ? std::vector<TripMoment>() : moments) {
            const CMapCtrl::DataItem& at =
                map.Points()[map.IndexAt(static_cast<unsigned>(moment.tripOffsetMs))];
            marks.push_back({at.latitude, at.longitude, MarkerOf(moment.kind)});
        }
        return marks;
    };
    if (mapsShowTrip_ && members == mapsMembers_) {
        // On the maps already (its track, its fit, the user's zoom stay); the figures' moments
        // replace the event recordings as marks once they are known.
        if (figures && !mapsMarkFigures_) {
            mapsMarkFigures_ = true;
            for (CMapCtrl* map : maps) {
                if (map->drawLine) {
                    map->DrawMarks(marksOn(*map));
                }
            }
        }
        return;
    }
    const std::vector<TripFix> track = TripTrack(shown, trips_.MemberTelemetry(trip));
    if (track.empty()) {
        return;
    }
    mapsShowTrip_ = true;
    mapsMembers_ = std::move(members);
    mapsStartMs_ = shown.startMs;
    mapsMarkFigures_ = figures;
    for (CMapCtrl* map : maps) {
        map->Reset();
        for (const TripFix& fix : track) {
            map->AddPoint(static_cast<int>(std::min<int64_t>(fix.atMs - shown.startMs,
                                                             std::numeric_limits<int32_t>::max())),
                          NmeaToDegrees(fix.fix.latitude / 100.0),
                          NmeaToDegrees(fix.fix.longitude / 100.0));
        }
        // A skin's map without "drawline" shows only the position, on a trip as on a
        // recording; the marks belong to the track.
        if (map->drawLine) {
            map->DrawTrack();
            map->DrawMarks(marksOn(*map));
        }
        map->ShowPositionAt(MapPosition(lastPositionMs_));
    }
}

void CTripView::OnPosition(int32_t positionMs) {
    lastPositionMs_ = positionMs;
    if (CTripTimeline* timeline = Timeline()) {
        timeline->SetCursor(CurrentTripOffset());
    }
}

int64_t CTripView::CurrentTripOffset() const {
    const TripMember* member = trips_.MemberOf(current_);
    return member != nullptr ? member->offsetMs + std::max<int32_t>(lastPositionMs_, 0) : -1;
}

std::vector<TripMoment> CTripView::CurrentMoments() const {
    const int trip = CurrentTrip();
    if (trip < 0) {
        return {};
    }
    if (const TripStatistics* stats = trips_.Statistics(trip)) {
        return stats->moments;
    }
    // Until the trip is read, the camera's own events are its moments.
    return ComputeTripStatistics(trips_.Trips()[static_cast<size_t>(trip)], {}, Thresholds(),
                                 trips_.Rules().gapMs)
        .moments;
}

void CTripView::GoTo(int trip, int64_t tripOffsetMs) {
    if (trip < 0 || trip >= static_cast<int>(trips_.Trips().size())) {
        return;
    }
    const Trip& target = trips_.Trips()[static_cast<size_t>(trip)];
    int64_t inside = 0;
    const int member = target.MemberAt(tripOffsetMs, &inside);
    if (member < 0) {
        return;
    }
    const int recording = target.members[static_cast<size_t>(member)].input;
    CVrkPlayer* player = Player();
    const bool playing = player != nullptr && (player->GetState() == CVrkPlayer::kPlaying ||
                                               player->GetState() == CVrkPlayer::kPaused);
    if (recording != current_ || !playing) {
        CSkinListCtrl* list = List();
        int item = -1;
        for (int i = 0; list != nullptr && i < list->GetItemCount(); ++i) {
            if (list->GetItemValue(i) == recording) {
                item = i;
                break;
            }
        }
        if (item < 0) {
            return;
        }
        // A paused recording stays paused at the place it goes to.
        if (host_.stepToItem) {
            host_.stepToItem(item);
        }
        if (current_ != recording) {
            return;  // it did not open
        }
    }
    // As a click on the graph: the window seeks and moves every display.
    if (host_.seek) {
        host_.seek(static_cast<int32_t>(inside));
    }
}

bool CTripView::GoToMoment(int direction) {
    const int64_t at = CurrentTripOffset();
    if (at < 0) {
        return false;
    }
    const std::vector<TripMoment> moments = CurrentMoments();
    const TripMoment* target = nullptr;
    if (direction > 0) {
        for (const TripMoment& m : moments) {
            if (m.tripOffsetMs > at + kMomentStepMs) {
                target = &m;
                break;
            }
        }
    } else {
        for (auto it = moments.rbegin(); it != moments.rend(); ++it) {
            if (it->tripOffsetMs < at - kMomentStepMs) {
                target = &*it;
                break;
            }
        }
    }
    if (target == nullptr) {
        return false;
    }
    GoTo(CurrentTrip(), target->tripOffsetMs);
    return true;
}

void CTripView::UpdateTimeline() {
    CTripTimeline* timeline = Timeline();
    const int current = CurrentTrip();
    dayTrips_.clear();
    if (current >= 0) {
        const std::vector<Trip>& trips = trips_.Trips();
        const Trip& playing = trips[static_cast<size_t>(current)];
        // The playing day's bounds, found once: a card of many thousand trips would otherwise
        // convert every start to local time.
        const QDate day = LocalDay(playing.startMs);
        const int64_t dayStartMs = day.startOfDay().toMSecsSinceEpoch();
        const int64_t nextDayStartMs = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        for (int t = 0; t < static_cast<int>(trips.size()); ++t) {
            const Trip& trip = trips[static_cast<size_t>(t)];
            const bool sameDay = playing.hasStart && trip.hasStart && trip.startMs >= dayStartMs &&
                                 trip.startMs < nextDayStartMs;
            if (t == current || sameDay) {
                dayTrips_.push_back(t);
            }
        }
    }
    if (timeline == nullptr) {
        return;
    }
    TimelineModel model;
    for (int t : dayTrips_) {
        const Trip& trip = trips_.Trips()[static_cast<size_t>(t)];
        TimelineTrip bar;
        bar.durationMs = trip.DurationMs();
        for (const TripMember& member : trip.members) {
            bar.segments.push_back({member.offsetMs, member.durationMs, member.kind});
        }
        const TripStatistics* stats = trips_.Statistics(t);
        const std::vector<TripMoment> moments =
            stats != nullptr
                ? stats->moments
                : ComputeTripStatistics(trip, {}, Thresholds(), trips_.Rules().gapMs).moments;
        for (const TripMoment& moment : moments) {
            bar.markers.push_back({moment.tripOffsetMs, MarkerOf(moment.kind)});
        }
        if (t == current) {
            model.currentTrip = static_cast<int>(model.trips.size());
        }
        model.trips.push_back(std::move(bar));
    }
    model.cursorMs = CurrentTripOffset();
    timeline->SetModel(std::move(model));
}

void CTripView::StartReadingIfNeeded() {
    const int trip = trips_.TripOf(current_);
    if (trip < 0 || (trips_.UnreadMembers(trip).empty() && trips_.Statistics(trip) != nullptr)) {
        return;
    }
    if (job_.Running() && trips_.TripOf(job_.Recording()) == trip) {
        return;  // already under way
    }
    job_.Start(trips_, current_);
}

void CTripView::OnJobFinished(bool) {
    if (!trips_.Adopt(job_.TakeResult())) {
        return;
    }
    RefreshList();
    // What was read may have made the trip larger than the reading knew.
    StartReadingIfNeeded();
    UpdateTimeline();
    ShowTripOnMaps();
    emit TripsChanged();
}

void CTripView::RefreshList() {
    refreshNext_ = 0;
    RefreshSlice();
}

void CTripView::RefreshSlice() {
    CSkinListCtrl* list = List();
    if (list == nullptr || refreshNext_ < 0) {
        refreshNext_ = -1;
        return;
    }
    // Well under a frame per turn; the first slice at once, so a short list is up to date
    // when RefreshList returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
    const int columns = list->ColumnCount();
    int item = refreshNext_;
    for (; item < list->GetItemCount(); ++item) {
        if ((item & 63) == 0 && item != refreshNext_ && std::chrono::steady_clock::now() >= until) {
            break;
        }
        const int recording = list->GetItemValue(item);
        const std::vector<QString> texts = ItemTexts(recording, columns);
        for (int column = 1; column < columns && column < static_cast<int>(texts.size());
             ++column) {
            if (list->GetItemText(item, column) != texts[static_cast<size_t>(column)]) {
                list->SetItemText(item, column, texts[static_cast<size_t>(column)]);
            }
        }
        ColourItem(list, item, recording);
    }
    if (item < list->GetItemCount()) {
        refreshNext_ = item;
        refreshTimer_.start();
    } else {
        refreshNext_ = -1;
    }
}
