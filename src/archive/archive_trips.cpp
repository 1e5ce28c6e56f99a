/*
 * Rebuilds the index's trips from its front recordings while leaving unchanged trips alone.
 * UpdateArchiveTrips() groups the recordings by the trip rules, compares each group's list of
 * paths with those of the stored trips, and reads telemetry only for the groups that match none.
 * New trips are added and the unmatched stored ones removed between Begin() and Commit().
 * Positions in the sorted list tie inputs, groups and paths together, so the list must not change
 * after the sort.
 */
#include "archive/archive_trips.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

int TripKindOf(RecordingKind kind) {
    switch (kind) {
        case RecordingKind::kEvent:
            return kTripEvent;
        case RecordingKind::kParking:
            return kTripParking;
        case RecordingKind::kNormal:
            break;
    }
    return kTripNormal;
}

}  // namespace

bool UpdateArchiveTrips(ArchiveIndex& index, const std::string& archiveRoot,
                        const TelemetryLineSource& source, const TripRules& rules,
                        const MomentThresholds& thresholds, std::string* error) {
    // The front files carry the telemetry; in time order, as the rules read their inputs.
    std::vector<ArchivedRecording> fronts;
    for (ArchivedRecording& recording : index.AllRecordings()) {
        if (recording.channel == RecordingChannel::kFront) {
            fronts.push_back(std::move(recording));
        }
    }
    // Recordings without a start go last, and the stable sort leaves equal starts in the order the
    // index gave them.
    std::stable_sort(fronts.begin(), fronts.end(),
                     [](const ArchivedRecording& a, const ArchivedRecording& b) {
                         if (a.startSeconds.has_value() != b.startSeconds.has_value()) {
                             return a.startSeconds.has_value();
                         }
                         return a.startSeconds.value_or(0) < b.startSeconds.value_or(0);
                     });
    // Input i describes fronts[i]; a trip's members refer back by that position.
    std::vector<TripRecordingInput> inputs;
    for (const ArchivedRecording& recording : fronts) {
        TripRecordingInput input;
        input.kind = TripKindOf(recording.kind);
        if (recording.startSeconds) {
            input.nameStartMs = *recording.startSeconds * 1000;
        }
        input.gpsStartMs = recording.gpsStartMs;
        input.durationMs = recording.lengthMs;
        inputs.push_back(input);
    }
    const std::vector<Trip> trips = GroupIntoTrips(inputs, rules);

    std::map<std::vector<std::string>, int64_t> stored;
    // Trips whose recordings another stored trip has too: trips left without recordings when
    // these were deleted all look alike, and go.
    std::vector<int64_t> alike;
    for (const ArchivedTrip& trip : index.AllTrips()) {
        // The ordered list of paths is the key, so the first trip with it stays and a later one is
        // put down for removal.
        if (!stored.emplace(trip.recordings, trip.id).second) {
            alike.push_back(trip.id);
        }
    }
    if (!index.Begin(error)) {
        return false;
    }
    std::set<int64_t> kept;
    for (const Trip& trip : trips) {
        ArchivedTrip archived;
        for (const TripMember& member : trip.members) {
            archived.recordings.push_back(fronts[static_cast<size_t>(member.input)].relativePath);
        }
        // The same paths in the same order: the stored figures stand and no telemetry is read,
        // even if the thresholds differ this time.
        if (const auto same = stored.find(archived.recordings); same != stored.end()) {
            kept.insert(same->second);
            continue;
        }
        // Only this trip's telemetry is held at a time.
        std::vector<RecordingTelemetry> telemetry;
        telemetry.reserve(trip.members.size());
        for (const std::string& path : archived.recordings) {
            telemetry.push_back(ReadRecordingTelemetry(source, archiveRoot + "/" + path));
        }
        std::vector<const RecordingTelemetry*> pointers;
        pointers.reserve(telemetry.size());
        // Pointers are taken once the vector is full, as growing it could move the elements.
        for (const RecordingTelemetry& one : telemetry) {
            pointers.push_back(&one);
        }
        const TripStatistics figures =
            ComputeTripStatistics(trip, pointers, thresholds, rules.gapMs);
        archived.startMs = figures.startMs;
        archived.endMs = figures.endMs;
        archived.distanceM = figures.distanceM;
        archived.topSpeedKmh = figures.topSpeedKmh;
        archived.averageSpeedKmh = figures.averageMovingSpeedKmh;
        archived.eventCount = figures.eventCount;
        for (const TripMoment& moment : figures.moments) {
            // Within this loop the name hides the map of stored trips.
            ArchivedMoment stored;
            // The moment's member counts within the trip, and archived.recordings has the members'
            // order.
            stored.recording = archived.recordings[static_cast<size_t>(moment.member)];
            stored.kind = MomentKindName(moment.kind);
            stored.offsetMs = moment.offsetMs;
            stored.tripOffsetMs = moment.tripOffsetMs;
            stored.peakG = moment.peakG;
            archived.moments.push_back(stored);
        }
        if (!index.AddTrip(archived, error)) {
            index.Rollback();
            return false;
        }
    }
    // These are the stored trips that no group matched; trips added above are not in this map, so
    // they stay.
    for (const auto& [recordings, id] : stored) {
        if (kept.count(id) == 0) {
            alike.push_back(id);
        }
    }
    for (const int64_t id : alike) {
        if (!index.RemoveTrip(id, error)) {
            index.Rollback();
            return false;
        }
    }
    return index.Commit(error);
}
