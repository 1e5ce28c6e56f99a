#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "recordings/recording_name_layout.h"
#include "trips/recording_telemetry.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

// The trip inputs of a list of recordings from their names alone: kind and the start the
// camera's clock gave (read in upper case, as the lists compare markers with it). Start times
// from GPS and durations are filled in later, by whoever reads the recordings.
std::vector<TripRecordingInput> TripInputsFromNames(const QStringList& paths,
                                                    const RecordingNameLayout& layout);

// What a recording's telemetry adds: its start by GPS and, unless already known, its length.
void RefineTripInput(TripRecordingInput* input, const RecordingTelemetry& telemetry);

// The telemetry of each member of `trip` from a table by input (null where none was read).
std::vector<const RecordingTelemetry*> MemberTelemetry(
    const Trip& trip, const std::vector<RecordingTelemetry>& byInput);

// The recordings of a list in trips, kept up to date as their telemetry and lengths become
// known. A value: the viewer hands a copy to a worker, which reads what the trip of the
// playing recording still lacks, and takes the copy back.
class CRecordingTrips {
public:
    void SetRules(const TripRules& rules, const MomentThresholds& thresholds);
    const TripRules& Rules() const { return rules_; }
    const MomentThresholds& Thresholds() const { return thresholds_; }

    // The list's recordings (full paths, in list order), grouped from their names.
    void SetRecordings(const QStringList& paths, const RecordingNameLayout& layout);
    const QStringList& Paths() const { return paths_; }
    int RecordingCount() const { return static_cast<int>(paths_.size()); }
    // Changes with every SetRecordings, so a worker's answer for an older list is told apart.
    int Generation() const { return generation_; }

    const std::vector<Trip>& Trips() const { return trips_; }
    int TripOf(int recording) const;  // -1 outside the list
    const TripMember* MemberOf(int recording) const;
    // The start of a recording (resolved as the trips resolve it); empty when nobody knows it.
    std::optional<int64_t> StartMs(int recording) const;
    // The start the camera's clock gave the recording (its name); empty when it gives none.
    std::optional<int64_t> NameStartMs(int recording) const;
    int64_t DurationMs(int recording) const;
    bool DurationKnown(int recording) const;

    // The player's duration of an opened recording. Regroups when it changes the trips; only
    // the recordings whose trips its new end can reach are grouped again.
    void SetDuration(int recording, int64_t durationMs);
    // A recording gone from the list (the ones after it move up one). What was read of the
    // others stays, and their names are not read again.
    void RemoveRecording(int recording);
    // A recording's telemetry, read; with `regroup` false the trips wait for Regroup().
    void SetTelemetry(int recording, RecordingTelemetry telemetry, bool regroup = true);
    void Regroup();
    const RecordingTelemetry* Telemetry(int recording) const;  // null until read
    // The recordings of trip `trip` and their neighbours in the list whose telemetry has not
    // been read.
    std::vector<int> UnreadMembers(int trip) const;
    std::vector<const RecordingTelemetry*> MemberTelemetry(int trip) const;

    // Takes what a worker's copy of this list learned (telemetry, starts, lengths, figures)
    // without losing what was learned here meanwhile. False, taking nothing, when the copy is
    // of another list.
    bool Adopt(CRecordingTrips&& worker);

    // Figures and moments of a trip whose recordings have all been read; kept for as long as
    // the trip keeps the same recordings.
    void SetStatistics(int trip, TripStatistics statistics);
    const TripStatistics* Statistics(int trip) const;

private:
    std::vector<int> MembersKey(int trip) const;
    void IndexTrips(size_t firstTrip);
    void IndexByStart();
    void SetEndAt(size_t position, int64_t endMs);
    int64_t LatestEndBefore(size_t position) const;
    bool StartsClear(size_t position) const;
    bool RegroupAround(int recording);

    TripRules rules_;
    MomentThresholds thresholds_;
    QStringList paths_;
    int generation_ = 0;
    std::vector<TripRecordingInput> inputs_;
    std::vector<RecordingTelemetry> telemetry_;
    std::vector<bool> read_;
    std::vector<Trip> trips_;
    std::vector<int> tripOf_;
    std::vector<int> memberOf_;
    // The recordings that have a start, by start (ties in list order, as the trips take
    // them), each one's place in that order (-1 without a start), and a max tree of their
    // ends over that order: where nothing before a recording reaches to within the gap of its
    // start, the trips before it and from it on are grouped apart.
    std::vector<int> byStart_;
    std::vector<int> startPlace_;
    std::vector<int64_t> endTree_;
    std::map<std::vector<int>, TripStatistics> statistics_;
};

// Reads, with `source`, every recording of the trip of `recording` and its neighbours in the
// list that has not been read, again for as long as what was read changes the trip, then
// computes its figures. False when
// `cancel` ended it early. Meant for a worker thread: it touches nothing but `trips`.
bool CompleteTripOf(CRecordingTrips* trips, int recording, const TelemetryLineSource& source,
                    const std::atomic<bool>* cancel);
