#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_plan.h"
#include "archive/archive_types.h"

// One import of a card into the archive.
struct ImportRecord {
    std::string id;
    CardIdentity card;
    int64_t startedSeconds = 0;  // since 1970 UTC
};

// A moment of a trip (a harsh braking, say), in one of its recordings.
struct ArchivedMoment {
    std::string recording;  // its relative path
    std::string kind;       // MomentKindName()
    int64_t offsetMs = 0;   // in the recording
    int64_t tripOffsetMs = 0;
    double peakG = 0;
};

// A trip the archive's recordings form, with its figures.
struct ArchivedTrip {
    int64_t id = 0;  // the index's own; 0 for one not stored yet
    int64_t startMs = 0;
    int64_t endMs = 0;
    double distanceM = 0;
    double topSpeedKmh = 0;
    double averageSpeedKmh = 0;
    int eventCount = 0;
    std::vector<std::string> recordings;  // relative paths of the front files, by start
    std::vector<ArchivedMoment> moments;  // by trip time
};

// What a search asks the index for: the recordings that may match, before their tracks are
// measured. Every condition left empty lets everything through.
struct RecordingFilter {
    std::optional<int64_t> fromSeconds;  // the start (local wall clock), inclusive
    std::optional<int64_t> toSeconds;    // exclusive
    std::optional<RecordingKind> kind;
    std::string momentKind;     // only recordings with a moment of this kind
    std::optional<GeoBox> box;  // only recordings whose track's box meets it
};

// A recording a search may hit, with the relative path of its rear file (empty when none).
struct FilteredRecording {
    ArchivedRecording recording;
    std::string rearPath;
};

// A day of the local wall clock on which recordings start, as the viewer's calendar shows it.
struct ArchivedDay {
    int64_t day = 0;  // days since 1970-01-01
    int recordings = 0;
    bool hasEvent = false;  // one of them is an event recording
    bool operator==(const ArchivedDay&) const = default;
};

// A front recording's simplified track, for the map of a range of days.
struct ArchivedRoute {
    std::string relativePath;
    int64_t startSeconds = 0;
    std::vector<TrackPoint> track;
};

// Everything the archive knows beyond its files. Every statement the index runs is behind this
// interface, so another store (a shared database for a fleet) can take the place of the local
// file without touching the callers. Failures come back as false with one sentence in *error.
class ArchiveIndex : public ArchiveContents {
public:
    // Records an import (and its card, when new). Repeating an id changes nothing.
    virtual bool AddImport(const ImportRecord& import, std::string* error) = 0;
    // Adds the file or replaces the entry at its path, with its track.
    virtual bool AddRecording(const ArchivedRecording& recording, std::string* error) = 0;
    virtual std::optional<ArchivedRecording> AtPath(const std::string& relativePath) const = 0;
    // By path.
    virtual std::vector<ArchivedRecording> AllRecordings() const = 0;
    // The simplified track of the file at this place; empty when it has none.
    virtual std::vector<TrackPoint> TrackOf(const std::string& relativePath) const = 0;
    // The recordings whose track's box meets `area`, by path.
    virtual std::vector<ArchivedRecording> InArea(const GeoBox& area) const = 0;
    // By start, then id.
    virtual std::vector<ImportRecord> AllImports() const = 0;
    // By start.
    virtual std::vector<ArchivedTrip> AllTrips() const = 0;
    virtual bool AddTrip(const ArchivedTrip& trip, std::string* error) = 0;
    virtual bool RemoveTrip(int64_t id, std::string* error) = 0;
    virtual int SchemaVersion() const = 0;
    // Forgets everything, for a rebuild inside one transaction.
    virtual bool ClearAll(std::string* error) = 0;

    // The recordings a search may hit: front files, and rear files without a front that carry
    // a track of their own. A rear belongs to the front in its folder with the same start.
    // By start (those without one last), then path; their tracks filled when `withTracks`.
    virtual bool Filtered(const RecordingFilter& filter, bool withTracks,
                          std::vector<FilteredRecording>* found, std::string* error) const = 0;
    // The moments of the recordings Filtered() lets through (only those of the filter's moment
    // kind when it names one), by recording path, then offset.
    virtual bool FilteredMoments(const RecordingFilter& filter, std::vector<ArchivedMoment>* found,
                                 std::string* error) const = 0;

    // Marks the files at these places kept or not; places without an entry are left alone.
    virtual bool SetKept(const std::vector<std::string>& relativePaths, bool kept,
                         std::string* error) = 0;
    // Forgets the tracks of rear files whose front stands beside them (the front's track is the
    // recording's), so only a rear without its front keeps one.
    virtual bool DropRearTracksBesideFronts(std::string* error) = 0;
    // Forgets the file at this place: its entry, track, and its part in trips and moments
    // (the trips update forms the trips anew). Nothing when there is no entry.
    virtual bool RemoveRecording(const std::string& relativePath, std::string* error) = 0;

    // Groups the writes that follow into one transaction until Commit().
    virtual bool Begin(std::string* error) = 0;
    virtual bool Commit(std::string* error) = 0;
    // Drops the writes since Begin().
    virtual void Rollback() = 0;

    // What the viewer's archive view reads, by the recordings' start (local wall clock,
    // seconds since 1970); recordings without a start belong to no day.
    // The days with recordings, in order.
    virtual std::vector<ArchivedDay> DaysWithRecordings() const = 0;
    // The recordings starting in [fromSeconds, toSeconds), by start, then path.
    virtual std::vector<ArchivedRecording> RecordingsBetween(int64_t fromSeconds,
                                                             int64_t toSeconds) const = 0;
    // The tracks of the front recordings starting in [fromSeconds, toSeconds), by start.
    virtual std::vector<ArchivedRoute> RoutesBetween(int64_t fromSeconds,
                                                     int64_t toSeconds) const = 0;
};

// The schema version this build writes.
inline constexpr int kArchiveIndexSchemaVersion = 3;

// The index in an SQLite file (write-ahead log, so readers go on while an import writes),
// made or brought to the current schema on opening. Null with one sentence in *error when
// the file cannot be opened or was written by a newer version.
std::unique_ptr<ArchiveIndex> OpenSqliteArchiveIndex(const std::string& file, std::string* error);
// The same, read only: for viewers and listings that must not change the file.
std::unique_ptr<ArchiveIndex> OpenSqliteArchiveIndexForReading(const std::string& file,
                                                               std::string* error);
