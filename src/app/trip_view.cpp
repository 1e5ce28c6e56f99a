/*
 * Keeps the window's recording list in step with the trips its recordings are grouped into, and
 * starts the reading of the telemetry a trip's figures need. A new list, a removal or an opened
 * recording each sets current_, the index of the playing recording; the last two then have
 * StartReadingIfNeeded look for anything unread. The job answers through OnJobFinished, which
 * takes its result into trips_ and looks again, so a trip that grew meanwhile is read further.
 * TripsChanged tells listeners that trips_ or current_ may differ.
 */
#include "app/trip_view.h"

#include "controls/skin_list_ctrl.h"
#include "foundation/app_registry.h"
#include "playback/telemetry_file_lines.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

namespace {

// Every other trip's number in the accent colour, so the list's trips stand apart.
constexpr uint32_t kOddTripColour = 0xFF8C2D;  // #2D8CFF

}  // namespace

CTripView::CTripView(CSkinDialog* window)
    : window_(window), fields_(RecordingFieldsFromText(QString())), job_(ReadTelemetryFileLines) {
    connect(&job_, &CTripTelemetryJob::Finished, this, &CTripView::OnJobFinished);
    trips_.SetRules(Rules(), Thresholds());
}

CTripView::~CTripView() = default;

// The registry writes the bound fields back when it goes, so this object has to outlive it. The
// rules are handed over again here because the constructor took them from the fields as they stood
// before binding.
void CTripView::BindSettings(CAppRegistry& settings) {
    settings.Bind(u"\\Trips\\GapSeconds", gapSeconds_);
    settings.Bind(u"\\Trips\\BrakingMilliG", brakingMilliG_);
    settings.Bind(u"\\Trips\\AccelerationMilliG", accelerationMilliG_);
    settings.Bind(u"\\Trips\\CorneringMilliG", corneringMilliG_);
    trips_.SetRules(Rules(), Thresholds());
}

TripRules CTripView::Rules() const {
    TripRules rules;
    // Widened before the multiplication, so the product is formed in 64 bits: 300 seconds give
    // 300000 ms.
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
    fields_ = RecordingFieldsFromText(window_->FindText(QStringLiteral("file_list_fields")));
}

CSkinListCtrl* CTripView::List() const {
    return qobject_cast<CSkinListCtrl*>(
        window_->FindControl(kSkinListCtrl, QStringLiteral("file_list")));
}

void CTripView::SetRecordings(const QStringList& recordings, const RecordingNameLayout& layout) {
    // A reading under way belongs to the old list, and so does current_, whose index says nothing
    // about the new one.
    job_.Cancel();
    layout_ = layout;
    current_ = -1;
    trips_.SetRecordings(recordings, layout);
    emit TripsChanged();
}

void CTripView::OnRecordingRemoved(const QStringList& recordings,
                                   const RecordingNameLayout& layout) {
    // Remembered by path, since SetRecordings clears current_ and a removal shifts the indices:
    // with item 2 removed, a playing item 5 becomes 4. If the playing recording itself was
    // removed, indexOf gives -1, which stands for nothing playing.
    const QString playing = current_ >= 0 && current_ < trips_.RecordingCount()
                                ? trips_.Paths().at(current_)
                                : QString();
    SetRecordings(recordings, layout);
    current_ = playing.isEmpty() ? -1 : static_cast<int>(recordings.indexOf(playing));
    RefreshList();
    StartReadingIfNeeded();
    // SetRecordings has already sent this with current_ at -1; listeners need it again now that
    // the index is restored.
    emit TripsChanged();
}

std::vector<QString> CTripView::ItemTexts(int recording, int columnCount) {
    if (recording < 0 || recording >= trips_.RecordingCount()) {
        return std::vector<QString>(static_cast<size_t>(std::max(columnCount, 1)));
    }
    return RecordingItemTexts(trips_, recording, fields_, columnCount, layout_);
}

void CTripView::ColourItem(CSkinListCtrl* list, int item, int recording) const {
    const int column = FieldColumn(fields_, RecordingField::kTrip);
    const int trip = trips_.TripOf(recording);
    if (list == nullptr || column < 0 || trip < 0) {
        return;
    }
    // Trips 0, 2 and 4 get the accent. The others are set back to the list's own colour, because a
    // row may still carry the accent from an earlier grouping.
    list->SetItemColour(item, column, trip % 2 == 0 ? kOddTripColour : list->textColour);
}

void CTripView::OnOpened(int recording, int64_t durationMs) {
    current_ = recording;
    const int before = trips_.TripOf(recording);
    trips_.SetDuration(recording, durationMs);
    if (trips_.TripOf(recording) != before) {
        RefreshList();
    }
    StartReadingIfNeeded();
    emit TripsChanged();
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
    emit TripsChanged();
}

void CTripView::RefreshList() {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    const int columns = list->ColumnCount();
    for (int item = 0; item < list->GetItemCount(); ++item) {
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
}
