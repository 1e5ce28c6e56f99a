/*
 * Shows one trip in two skin lists: its figures, and its moments, from which a double-click jumps
 * into the recording. OnInitDialog loads the skin, binds the events and colours the lists; Update
 * then replaces the contents of both lists for a given trip. Each moment row carries its index
 * into moments_, which OnMomentDoubleClick turns back into a time offset for the goTo_ callback,
 * so rows, moments_ and trip_ have to change together.
 */
#include "trip_view/trip_summary_dlg.h"

#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "recordings/recording_list_fields.h"
#include "recordings/recording_trips.h"
#include "recordings/trip_summary_text.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

CTripSummaryDlg::CTripSummaryDlg(const QString& descriptionName, bool imperial, GoTo goTo,
                                 QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent),
      descriptionName_(descriptionName),
      imperial_(imperial),
      goTo_(std::move(goTo)) {}

CTripSummaryDlg::~CTripSummaryDlg() = default;

CSkinListCtrl* CTripSummaryDlg::List(const char* name) const {
    // Null when the skin has no such control or it is of another class; the callers go on without
    // that list.
    return qobject_cast<CSkinListCtrl*>(FindControl(kSkinListCtrl, QString::fromLatin1(name)));
}

bool CTripSummaryDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // Without a skin there are no controls to bind or colour, so the set-up ends here.
    if (!LoadSkinOrClose(*this, descriptionName_)) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this,
              &CTripSummaryDlg::OnClose);
    BindEvent(QStringLiteral("moment_list"), kSkinListCtrl, kSkinEventDoubleClick, this,
              &CTripSummaryDlg::OnMomentDoubleClick);
    // Dark text on the window's white cards, as the other dialogs' lists.
    for (const char* name : {"figure_list", "moment_list"}) {
        if (CSkinListCtrl* list = List(name)) {
            list->SetSingleSelection(true);
            list->textColour = 0x29221D;  // #1D2229
            list->selectedTextColour = 0x000000;
            // Colours hold blue in the high byte and red in the low one: 0xEACAB6 is #B6CAEA.
            list->selectionBackColour = 0xEACAB6;
            list->backColour = 0xFFFFFF;
            if (CSkinHeaderCtrl* header = list->Header()) {
                header->textColour = 0xFFFFFF;
            }
        }
    }
    return true;
}

// A negative trip means none is selected; any other value must be an index into trips.Trips().
void CTripSummaryDlg::Update(const CRecordingTrips& trips, int trip,
                             std::vector<TripMoment> moments) {
    CSkinListCtrl* figures = List("figure_list");
    CSkinListCtrl* momentList = List("moment_list");
    trip_ = trip;
    // Emptied before the early return below, so that no moment of the previous trip outlives its
    // row.
    moments_.clear();
    if (figures != nullptr) {
        figures->DeleteAllItems();
    }
    if (momentList != nullptr) {
        momentList->DeleteAllItems();
    }
    auto addFigure = [&](const QString& label, const QString& value) {
        if (figures != nullptr) {
            std::vector<QString> texts{QString(), label, value};
            // Fits the row to the skin's columns: with two the value is dropped, with four a blank
            // cell is added, and with none one cell remains.
            texts.resize(static_cast<size_t>(std::max(figures->ColumnCount(), 1)));
            figures->AddItem(texts);
        }
    };
    if (trip_ < 0) {
        addFigure(FindText(QStringLiteral("trip_none")), QString());
        return;
    }
    const Trip& shown = trips.Trips()[static_cast<size_t>(trip_)];
    const TripStatistics* stats = trips.Statistics(trip_);
    // Null statistics give a single "trip_reading" row, but the moments passed in are still listed
    // below.
    if (stats == nullptr) {
        addFigure(FindText(QStringLiteral("trip_reading")), QString());
    } else {
        for (const TripFigure& figure : TripFigures(shown, *stats, imperial_)) {
            addFigure(FindText(figure.key), figure.value);
        }
    }
    moments_ = std::move(moments);
    if (momentList == nullptr) {
        return;
    }
    for (size_t i = 0; i < moments_.size(); ++i) {
        const TripMoment& moment = moments_[i];
        // The offset into the trip comes first, then the time of day, which stays blank when the
        // trip's start is unknown.
        std::vector<QString> texts{
            QString(), LengthText(moment.tripOffsetMs),
            shown.hasStart ? ClockText(shown.startMs + moment.tripOffsetMs) : QString(),
            FindText(MomentKey(moment.kind)), PeakText(moment)};
        texts.resize(static_cast<size_t>(std::max(momentList->ColumnCount(), 1)));
        const int item = momentList->AddItem(texts);
        if (item >= 0) {
            // The row remembers its index in moments_, because a double-click reports only the
            // row.
            momentList->SetItemValue(item, static_cast<int>(i));
        }
    }
}

void CTripSummaryDlg::OnClose() {
    hide();
}

void CTripSummaryDlg::OnMomentDoubleClick(int item, int) {
    CSkinListCtrl* list = List("moment_list");
    if (list == nullptr || item < 0 || item >= list->GetItemCount()) {
        return;
    }
    const int index = list->GetItemValue(item);
    // The stored index is checked against the current moments_ before use, and an empty goTo_
    // makes the double-click do nothing.
    if (index >= 0 && index < static_cast<int>(moments_.size()) && trip_ >= 0 && goTo_) {
        goTo_(trip_, moments_[static_cast<size_t>(index)].tripOffsetMs);
    }
}
