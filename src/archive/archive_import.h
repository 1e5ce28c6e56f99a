#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_types.h"
#include "trips/recording_telemetry.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

// Reads a recording file's contents (its length, channels, whether it reads at all). The caller
// hands it in, so the archive needs no media reader of its own.
using RecordingInspector = std::function<RecordingFacts(const std::string& path)>;

// How far an import has come.
struct ImportProgress {
    size_t filesDone = 0;  // copied or found already archived
    size_t filesTotal = 0;
    uint64_t bytesDone = 0;   // copied
    uint64_t bytesTotal = 0;  // to copy, as far as known before the hashes
    double bytesPerSecond = 0;
    double secondsLeft = 0;  // 0 while the speed is not known
    std::string current;     // the camera's name of the file being copied
};

// How the archive's trips are formed; without a telemetry source the index keeps no trips.
struct ArchiveTripSettings {
    TelemetryLineSource telemetry;
    TripRules rules;
    MomentThresholds thresholds;
};

struct ImportOptions {
    std::string importId;  // unique per run; names the run in the index and journal
    int64_t startedSeconds = 0;
    RecordingInspector inspect;  // may be empty: every recording counts as readable
    std::function<void(const ImportProgress&)> progress;
    const std::atomic<bool>* cancel = nullptr;
    ArchiveTripSettings trips;
    // After the trips, what the archive holds over this goes by the retention order
    // (docs/archive.md); 0: no quota.
    uint64_t quotaBytes = 0;
};

enum class ImportOutcome { kDone, kCancelled, kNoSpace, kRefused, kFailed };

struct ImportReport {
    ImportOutcome outcome = ImportOutcome::kFailed;
    std::string sentence;  // why the import stopped, when it did not finish
    size_t copied = 0;
    size_t alreadyArchived = 0;
    size_t adopted = 0;   // whole files an earlier, interrupted import left without an entry
    size_t restored = 0;  // archived files that had gone from the disk, copied back
    // Files the quota deleted from the archive before, which the card still holds: not copied
    // again (the prune would only take them once more).
    size_t skippedPruned = 0;
    uint64_t bytesCopied = 0;
    std::vector<std::string> damaged;     // archived, and marked in the index
    std::vector<std::string> unreadable;  // could not be read off the card; left for next time
    std::vector<std::string> pruned;      // deleted for the quota, relative paths
    uint64_t bytesPruned = 0;
    std::string overQuota;  // one sentence when the quota could not be met
};

// The index file and the journal inside an archive folder.
std::string ArchiveIndexPath(const std::string& archiveRoot);
std::string ArchiveJournalPath(const std::string& archiveRoot);

// Copies every file of `files` (found on one card) that the archive does not hold yet, in the
// import order, each as a whole file under ARCHIVE/YYYY/MM/DD/, and records it in the index
// after it stands under its final name, then brings the trips up to date (also when the run
// stops short, for what it archived). Holds the archive's writer lock for the run; a run
// that was killed is carried on by the next. Never writes to the card.
ImportReport ImportCard(const std::string& archiveRoot, const std::vector<CardFile>& files,
                        const CardIdentity& card, const ImportOptions& options);

// Reads what a file in the archive is from its place and name (nothing for files that are no
// recording): the same facts the caller gives for a card's file.
using ArchiveFileClassifier =
    std::function<std::optional<CardFile>(const std::string& path, const std::string& relative)>;

// Rebuilds the index from the archive's files and journal in one transaction: readers see
// the old index until it is done. False with one sentence in *error.
bool ReindexArchive(const std::string& archiveRoot, const ArchiveFileClassifier& classify,
                    const RecordingInspector& inspect, const ArchiveTripSettings& trips,
                    size_t* recordings, std::string* error);

// A file the index names that is not as it was archived.
struct VerifyProblem {
    std::string relativePath;
    std::string sentence;
};

// Re-hashes every file the index names. False with one sentence in *error when the index
// cannot be read.
bool VerifyArchive(const std::string& archiveRoot, std::vector<VerifyProblem>* problems,
                   size_t* checked, std::string* error);
