#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/list_item_record.h"
#include "recordings/recording_list_fields.h"
#include "recordings/recording_name_layout.h"
#include "recordings/recording_trips.h"
#include "recordings/trip_telemetry_job.h"

class CAppRegistry;
class CMapCtrl;
class CSkinDialog;
class CSkinListCtrl;
class CTripSummaryDlg;
class CTripTimeline;
class CVrkPlayer;
struct TimelineModel;

// The settings that decide the trips and their moments: the gap between two drives and the
// thresholds in thousandths of g (0 switches a kind off).
struct TripSettingValues {
    uint32_t gapSeconds = 10;
    uint32_t brakingMilliG = 450;
    uint32_t accelerationMilliG = 350;
    uint32_t corneringMilliG = 400;
};

// What the trip view needs of the window that shows the trips. The window fills it in once;
// the view knows no window class. The controls are asked for each time, as a skin may leave
// any of them out (null then).
struct TripViewHost {
    // The skinned window: its description's texts ("file_list_fields", "trace_map_track"), the
    // trip window's button ("trip_summary"), the owner of the trip window and of the moment keys.
    CSkinDialog* window = nullptr;
    std::function<CVrkPlayer*()> player;
    // The list of recordings; an item's value is the index of its recording.
    std::function<CSkinListCtrl*()> list;
    std::function<CTripTimeline*()> timeline;
    // Every map that shows the playing recording or its trip.
    std::function<std::vector<CMapCtrl*>()> maps;
    // The speed unit the figures are given in: 1 miles, otherwise kilometres.
    std::function<uint32_t()> speedUnit;
    // Whether recording `recording` was found unreadable, and the colour of its mark.
    std::function<bool(int recording)> isMarkedUnreadable;
    std::function<uint32_t()> unreadableColour;
    // Opens list item `item` as a step from the recording on screen: a paused one keeps the
    // pause.
    std::function<void(int item)> stepToItem;
    // Seeks the playing recording to `positionMs` and moves every display with it.
    std::function<void(int32_t positionMs)> seek;
};

// A window's trips: the list's recordings grouped into trips, the list texts the skin asks for
// (start, length, trip), and the telemetry of the playing trip, read off the user-interface
// thread when the trip is first shown. The window calls it at the few points where its list and
// playback change; everything else about trips lives here.
class CTripView : public QObject {
    Q_OBJECT
public:
    explicit CTripView(TripViewHost host);
    ~CTripView() override;

    // The thresholds and the gap, as settings; bound before the window's skin is built.
    void BindSettings(CAppRegistry& settings);
    TripSettingValues TripSettings() const;
    // New rules while the viewer runs: the list's trips are grouped anew, the list, timeline
    // and maps follow, and the playing trip's figures and moments are read again under them.
    // The bound settings hold the new values, for the store to write.
    void SetTripSettings(const TripSettingValues& values);
    // The speed unit changed: the trip window gives its distances and speeds in miles (or not).
    void SetImperial(bool imperial);
    // After the window's skin is built: the list's fields ("file_list_fields"), the timeline
    // ("trip_timeline", kind 18) and the keys of the moments.
    void AttachSkin();

    // The list was filled from `recordings` (sorted) by `layout`.
    void SetRecordings(const QStringList& recordings, const RecordingNameLayout& layout);
    // As SetRecordings, with `trips` grouped already (off the user-interface thread) from the
    // same recordings by this view's rules.
    void AdoptRecordings(CRecordingTrips trips, const RecordingNameLayout& layout);
    // A recording left the list (deleted, or not listed): the list's items hold their new
    // indexes already; the playing recording stays the one playing.
    void OnRecordingRemoved(const QStringList& recordings, const RecordingNameLayout& layout);
    // The item texts of recording `recording` for a list of `columnCount` columns.
    std::vector<QString> ItemTexts(int recording, int columnCount);
    // The column of the kind letter (coloured by kind), -1 without.
    int KindColumn() const { return FieldColumn(fields_, RecordingField::kKind); }
    // Colours the cells of one item that trips give a colour (the trip column), and gives a
    // Start that the camera's clock put elsewhere its tooltip.
    void ColourItem(CSkinListCtrl* list, int item, int recording) const;
    // The same for an item not in the list yet, whose cells start in `textColour`.
    void ColourRecord(ListItemRecord* record, int recording, uint32_t textColour) const;
    const std::vector<RecordingField>& Fields() const { return fields_; }

    // Recording `recording` (-1: none) is about to open. When its trip has been read, the maps
    // show that trip through the switch: the player leaves their track alone and ResetMaps
    // keeps it, so neither the recording's own track nor an empty map shows for a moment.
    void OnOpening(int recording);
    // The open announced by OnOpening failed: the maps are cleared, as the other displays.
    void OnOpenFailed();
    // Clears both maps, unless a switch inside the trip they show is under way.
    void ResetMaps();
    // The player opened recording `recording`, lasting `durationMs`.
    void OnOpened(int recording, int64_t durationMs);
    // The player reported its position in the playing recording.
    void OnPosition(int32_t positionMs);
    // The time the maps take for a position of the playing recording: once they show the whole
    // trip, the time in the trip.
    int32_t MapPosition(int32_t positionMs) const;
    bool MapsShowTrip() const { return mapsShowTrip_; }
    // Whether the maps show the playing trip once it is read (as the skin says), or always
    // the playing recording.
    bool MapsFollowTrips() const { return mapsFollowTrips_; }

    // Goes to `tripOffsetMs` of trip `trip` (an index of Trips()): seeks in the playing
    // recording, or opens the recording that plays then.
    void GoTo(int trip, int64_t tripOffsetMs);
    // The next (+1) or previous (-1) moment of the playing trip; false when there is none.
    bool GoToMoment(int direction);
    // The playing trip's moments: its figures' once read, else its event recordings.
    std::vector<TripMoment> CurrentMoments() const;
    // Where the playing recording stands in its trip, -1 when nothing plays.
    int64_t CurrentTripOffset() const;
    // The trips the timeline shows (those of the playing trip's day), as indexes of Trips().
    const std::vector<int>& TimelineTrips() const { return dayTrips_; }
    CTripTimeline* Timeline() const;
    // Within a trip the next recording's graphs are made ready while one plays, so that it
    // follows at once (on unless switched off, as for a measurement of the plain switch).
    void SetContinuousPlayback(bool on) { continuous_ = on; }
    bool ContinuousPlayback() const { return continuous_; }

    // The trip window ("trip_summary" opens it), made on first use; null before.
    void OpenSummary();
    CTripSummaryDlg* Summary() const;

    const CRecordingTrips& Trips() const { return trips_; }
    // The trip of the playing recording, -1 when nothing plays.
    int CurrentTrip() const { return trips_.TripOf(current_); }
    int CurrentRecording() const { return current_; }
    bool Reading() const { return job_.Running(); }

signals:
    // Trips, starts, lengths or figures changed (a reading came back).
    void TripsChanged();

private:
    void OnJobFinished(bool complete);
    void UpdateTimeline();
    void ShowTripOnMaps();
    // Whether the window's skin has its maps show whole trips ("trace_map_track", else any
    // of the trip elements: the list's trip fields, the timeline, the trip window's button).
    bool SkinShowsTripsOnMaps() const;
    // Whether trip `trip` has been read and has a track to show.
    bool TripReadyForMaps(int trip) const;
    void PrepareNextRecording();
    void BindKeys();
    void PlaceSummary();
    // Brings the list's texts and colours up to date, a slice of items per turn of the event
    // loop, so that a list of many thousand items does not hold the window up.
    void RefreshList();
    void RefreshSlice();
    void StartReadingIfNeeded();
    TripRules Rules() const;
    MomentThresholds Thresholds() const;
    CSkinListCtrl* List() const;
    CVrkPlayer* Player() const;
    std::vector<CMapCtrl*> Maps() const;
    bool IsMarkedUnreadable(int recording) const;

    TripViewHost host_;
    std::vector<int> dayTrips_;
    int32_t lastPositionMs_ = 0;
    bool mapsShowTrip_ = false;
    bool mapsFollowTrips_ = false;  // the skin has the maps show whole trips
    // What the maps show: the trip's recordings (inputs), its start, and whether its marks are
    // the moments of its figures or only its event recordings.
    std::vector<int> mapsMembers_;
    int64_t mapsStartMs_ = 0;
    bool mapsMarkFigures_ = false;
    bool mapsKept_ = false;  // between OnOpening and the open's end
    bool continuous_ = true;
    QPointer<CTripSummaryDlg> summary_;
    std::u16string summaryDescription_ = u"trip.xml";
    RecordingNameLayout layout_;
    std::vector<RecordingField> fields_;
    CRecordingTrips trips_;
    CTripTelemetryJob job_;
    int refreshNext_ = -1;  // the next item RefreshList has to bring up to date; -1 none
    QTimer refreshTimer_;
    int current_ = -1;
    // Settings; the store writes them back from here, so they outlive it (the window declares
    // this view before its store).
    uint32_t gapSeconds_ = 10;
    uint32_t brakingMilliG_ = 450;
    uint32_t accelerationMilliG_ = 350;
    uint32_t corneringMilliG_ = 400;
};
