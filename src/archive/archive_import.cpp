/*
 * Fills an archive folder from a card, rebuilds its index from the files on disk, and checks the
 * files against the index. Three records are kept in step: the files, an append-only journal and
 * an SQLite index. An import takes the writer lock, clears leftover temporaries, then for each
 * card file picks a place, copies or adopts the file, inspects it, journals it and only then
 * indexes it. Trips are formed from the index afterwards, and the quota prune runs last. Because a
 * file reaches its final name before its entry is written, an interrupted run leaves at worst a
 * whole file without an entry, which the next import recognises by size and hash.
 */
#include "archive/archive_import.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "archive/archive_file_copier.h"
#include "archive/archive_index.h"
#include "archive/archive_journal.h"
#include "archive/archive_plan.h"
#include "archive/archive_prune.h"
#include "archive/archive_trips.h"
#include "archive/archive_writer_lock.h"
#include "archive/folder_entries.h"
#include "archive/sha256_stream.h"

namespace {

// Uses lstat, so a symbolic link is not followed and does not count as a regular file. *size is
// written only when the result is true; callers set it beforehand.
bool IsRegularFile(const std::string& path, uint64_t* size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Looks at the name itself: a directory or a dangling link counts as existing, because either
// would stand in the way of a new file there.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Every regular file below `folder` (relative paths, in byte order, folders first visited in
// byte order too), with the archive's own files at the top left out. Temporaries go to
// `temporaries` instead.
void WalkArchive(const std::string& root, const std::string& relative,
                 std::vector<std::string>* files, std::vector<std::string>* temporaries) {
    for (const std::string& name : SortedEntryNames(root + "/" + relative)) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        // The prefix match also covers the files SQLite keeps beside its database, such as
        // index.sqlite-wal and index.sqlite-shm. The test applies at the top only, so a file
        // called imports.log in a subfolder is still listed.
        if (relative.empty() &&
            (name == ".lock" || name.rfind("index.sqlite", 0) == 0 || name == "imports.log")) {
            continue;
        }
        struct stat info {};
        // An entry that vanished since the folder was listed is passed over, not treated as an
        // error. As links are not followed, the recursion cannot run in circles.
        if (::lstat((root + "/" + child).c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            WalkArchive(root, child, files, temporaries);
        } else if (S_ISREG(info.st_mode)) {
            (IsArchiveTemporaryName(name) ? temporaries : files)->push_back(child);
        }
    }
}

// The index's answers, plus what stands on the disk without an entry. Such a file was left by
// an import killed between its rename and its entry: when it is the card file's twin it is
// taken as archived (adopted), else its place counts as taken.
class DiskAwareContents final : public ArchiveContents {
public:
    // Keeps a reference to the index, which must outlive this object.
    DiskAwareContents(const ArchiveIndex& index, std::string root)
        : m_index(index), m_root(std::move(root)) {}

    // Names the card file the next PathTaken() answers are about. Both the pointer and whatever
    // cardHash refers to must stay valid until the next call; the hash is asked for only when a
    // file of equal size stands at the place.
    void SetCandidate(const CardFile* file, std::function<std::string()> cardHash) {
        m_file = file;
        m_cardHash = std::move(cardHash);
    }
    // Makes PathTaken() say yes for this place from now on. A change of candidate does not clear
    // it, so a refusal holds for the rest of the run.
    void Refuse(const std::string& relativePath) { m_refused.insert(relativePath); }

    // Answers from the index alone; a file on the disk without an entry shows up only through
    // PathTaken().
    std::vector<ArchivedRecording> WithName(const std::string& name) const override {
        return m_index.WithName(name);
    }
    // Goes from cheap to costly: the sets and the index first, then one lstat, then the sizes, and
    // two full hashes only if the sizes agree. With a card file of 100 bytes, a file of 90 bytes
    // at the place is taken without reading either one.
    bool PathTaken(const std::string& relativePath) const override {
        if (m_refused.count(relativePath) != 0 || m_index.PathTaken(relativePath)) {
            return true;
        }
        const std::string path = m_root + "/" + relativePath;
        if (!Exists(path)) {
            return false;
        }
        uint64_t size = 0;
        // With no candidate there is nothing to compare with, so whatever stands there blocks the
        // place. The same goes for a directory or a link.
        if (m_file == nullptr || !IsRegularFile(path, &size) || size != m_file->size) {
            return true;
        }
        std::string error;
        const std::string hash = m_cardHash();
        // An empty hash means the file could not be read. If either side fails, the place counts
        // as taken, so a file is adopted only on a proven match.
        return hash.empty() || FileSha256Hex(path, &error) != hash;
    }

private:
    const ArchiveIndex& m_index;
    std::string m_root;
    const CardFile* m_file = nullptr;
    std::function<std::string()> m_cardHash;
    std::set<std::string> m_refused;
};

// Builds the index entry for both the import and the reindex, so that a rebuilt entry has the same
// form as an imported one. The size and hash come from the caller, since after a copy they
// describe the bytes written and not what the card listing said.
ArchivedRecording EntryOf(const CardFile& file, const std::string& relativePath, uint64_t size,
                          const std::string& sha256, const RecordingFacts& facts,
                          const std::string& importId, const CardIdentity& card) {
    ArchivedRecording entry;
    entry.relativePath = relativePath;
    entry.name = file.name;
    entry.kind = file.kind;
    entry.channel = file.channel;
    entry.startSeconds = file.startSeconds;
    entry.lengthMs = facts.lengthMs;
    entry.size = size;
    entry.sha256 = sha256;
    entry.channels = facts.channels;
    // An empty damage text is what marks a readable recording. An unreadable one is still entered,
    // with its problem as the text.
    entry.damage = facts.readable ? std::string() : facts.problem;
    entry.gpsStartMs = facts.gpsStartMs;
    entry.importId = importId;
    entry.card = card;
    // The rear file carries the front's telemetry too. The recording's track is kept once: a
    // rear's goes again when its front stands beside it (UpdateTrips), so that a rear whose
    // front is gone is still found by its place.
    entry.track = SimplifyTrack(facts.track);
    return entry;
}

// Calling an empty std::function would throw, so without an inspector the default facts are used.
RecordingFacts Inspect(const RecordingInspector& inspect, const std::string& path) {
    return inspect ? inspect(path) : RecordingFacts{};
}

// Works out speed and time left from the ImportProgress it shares with the import loop, then
// passes it to the caller's callback. The clock starts at construction, and the speed is the
// average over the whole run, time spent hashing and inspecting included.
class ProgressMeter {
public:
    ProgressMeter(const ImportOptions& options, ImportProgress* progress)
        : m_options(options), m_progress(progress), m_start(Clock::now()) {}

    void Report() {
        if (!m_options.progress) {
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        // Waits for 0.2 seconds and a first byte, so the early figures are not wild and the
        // division below never has a zero speed. For example, 50 MB of 200 MB done after 10
        // seconds gives 5 MB/s and 30 seconds left.
        if (seconds > 0.2 && m_progress->bytesDone > 0) {
            m_progress->bytesPerSecond = static_cast<double>(m_progress->bytesDone) / seconds;
            // bytesDone can pass bytesTotal, because files that might already be archived are left
            // out of the total yet may turn out to need copying. The unsigned subtraction would
            // wrap around without this test.
            const uint64_t left = m_progress->bytesTotal > m_progress->bytesDone
                                      ? m_progress->bytesTotal - m_progress->bytesDone
                                      : 0;
            m_progress->secondsLeft = static_cast<double>(left) / m_progress->bytesPerSecond;
        }
        m_options.progress(*m_progress);
    }

private:
    using Clock = std::chrono::steady_clock;
    const ImportOptions& m_options;
    ImportProgress* m_progress;
    Clock::time_point m_start;
};

// Takes the report as filled so far, so a run that stops short still tells what it copied, adopted
// and skipped.
ImportReport Stop(ImportReport report, ImportOutcome outcome, std::string sentence) {
    report.outcome = outcome;
    report.sentence = std::move(sentence);
    return report;
}

// Name, size and hash must all agree; a camera may use one name for different recordings.
bool HoldsSameFile(const ArchiveContents& contents, const CardFile& file,
                   const std::string& sha256) {
    for (const ArchivedRecording& archived : contents.WithName(file.name)) {
        if (archived.size == file.size && archived.sha256 == sha256) {
            return true;
        }
    }
    return false;
}

// Rear tracks are dropped first and even without a telemetry source; only the forming of trips
// depends on one. If the drop fails, the trips are left untouched.
bool UpdateTrips(ArchiveIndex& index, const std::string& root, const ArchiveTripSettings& trips,
                 std::string* error) {
    return index.DropRearTracksBesideFronts(error) &&
           (!trips.telemetry ||
            UpdateArchiveTrips(index, root, trips.telemetry, trips.rules, trips.thresholds, error));
}

}  // namespace

// WalkArchive() skips this name and the journal's by literal text, so a change here or below must
// be made there too, or the archive's own files would be listed as content.
std::string ArchiveIndexPath(const std::string& archiveRoot) {
    return archiveRoot + "/index.sqlite";
}

std::string ArchiveJournalPath(const std::string& archiveRoot) {
    return archiveRoot + "/imports.log";
}

// Files are settled one at a time, so whatever was finished before a cancel, a full disk or a
// failure stays archived and indexed. A card file that cannot be read is noted in the report and
// does not end the run.
ImportReport ImportCard(const std::string& archiveRoot, const std::vector<CardFile>& files,
                        const CardIdentity& card, const ImportOptions& options) {
    ImportReport report;
    std::string error;
    if (!MakeFolders(archiveRoot)) {
        return Stop(report, ImportOutcome::kFailed,
                    "Cannot make the archive folder \"" + archiveRoot + "\".");
    }
    // Taken before the index is opened, since opening may create it or bring its schema up to
    // date, and before the temporaries are deleted, since another writer's might be in use.
    ArchiveWriterLock lock;
    if (!lock.Acquire(archiveRoot, &error)) {
        return Stop(report, ImportOutcome::kRefused, error);
    }
    std::unique_ptr<ArchiveIndex> index =
        OpenSqliteArchiveIndex(ArchiveIndexPath(archiveRoot), &error);
    if (!index) {
        return Stop(report, ImportOutcome::kFailed, error);
    }
    // Temporaries of a run that was killed; nobody else writes while the lock is held.
    std::vector<std::string> archived;
    std::vector<std::string> temporaries;
    WalkArchive(archiveRoot, "", &archived, &temporaries);
    for (const std::string& temporary : temporaries) {
        ::unlink((archiveRoot + "/" + temporary).c_str());
    }

    ArchiveJournal journal(ArchiveJournalPath(archiveRoot));
    const ImportRecord import{options.importId, card, options.startedSeconds};
    // The journal goes first here and for each file below: the index can be rebuilt from the
    // journal, but not the other way round.
    if (!journal.AppendImport(import, &error) || !index->AddImport(import, &error)) {
        return Stop(report, ImportOutcome::kFailed, error);
    }

    // What the quota deleted: a card file of the same name, size and hash is left on the card.
    const std::set<ArchiveJournal::FileIdentity> pruned = journal.Read().pruned;
    // Name and size alone, as a cheap first test: a card file is hashed for the pruned check only
    // when both match something the quota deleted.
    std::set<std::pair<std::string, uint64_t>> prunedNameAndSize;
    for (const ArchiveJournal::FileIdentity& identity : pruned) {
        prunedNameAndSize.emplace(std::get<0>(identity), std::get<1>(identity));
    }
    const auto mayHaveBeenPruned = [&](const CardFile& file) {
        return prunedNameAndSize.count({file.name, file.size}) != 0;
    };

    DiskAwareContents contents(*index, archiveRoot);
    ImportProgress progress;
    progress.filesTotal = files.size();
    // Counts just the files that surely need copying. Settling the doubtful ones would mean
    // hashing them before the import starts.
    for (const CardFile& file : files) {
        if (!MayBeArchived(file, *index) && !mayHaveBeenPruned(file)) {
            progress.bytesTotal += file.size;
        }
    }
    ProgressMeter meter(options, &progress);
    meter.Report();

    VariantMemory variants;
    for (size_t at : ImportOrder(files)) {
        const CardFile& file = files[at];
        if (options.cancel != nullptr && options.cancel->load()) {
            // The files archived so far still get their trips. The result is ignored, so the run
            // is reported as cancelled even if this update fails.
            UpdateTrips(*index, archiveRoot, options.trips, &error);
            return Stop(report, ImportOutcome::kCancelled, "The import was cancelled.");
        }
        std::string cardHash;
        bool cardHashRead = false;
        // Reads the card file at most once, and only on demand. A failed read is remembered as
        // well, as an empty hash, so a bad file is not tried again and again.
        const auto hashOfCardFile = [&]() -> std::string {
            if (!cardHashRead) {
                cardHashRead = true;
                std::string readError;
                cardHash = FileSha256Hex(file.path, &readError);
            }
            return cardHash;
        };
        const bool mayBePruned = mayHaveBeenPruned(file);
        // A file unknown to both the index and the pruned list is not hashed here;
        // CopyIntoArchive() computes the hash while copying, which saves a second pass over the
        // card. Where a hash is needed and cannot be had, the file is reported and skipped.
        if ((MayBeArchived(file, *index) || mayBePruned) && hashOfCardFile().empty()) {
            report.unreadable.push_back("Cannot read \"" + file.path + "\" off the card.");
            ++progress.filesDone;
            continue;
        }
        // Unless the archive holds it again (a reindex after a prune killed before the
        // delete lists the file anew): then it counts as archived below.
        if (mayBePruned && pruned.count({file.name, file.size, cardHash}) != 0 &&
            !HoldsSameFile(*index, file, cardHash)) {
            ++report.skippedPruned;
            ++progress.filesDone;
            meter.Report();
            continue;
        }
        // hashOfCardFile refers to variables of this pass of the loop, so the candidate must be
        // replaced in each pass before contents is asked anything.
        contents.SetCandidate(&file, hashOfCardFile);
        progress.current = file.name;

        bool settled = false;
        // Goes round again only when the chosen place was taken during the copy; each such place
        // is refused first, so PlaceFile() sees it as occupied the next time.
        while (!settled) {
            // cardHash is still empty here for a file that nothing suggested was archived before.
            // PathTaken() may fill it during the call, when it meets a file of the same size.
            const Placement placement = PlaceFile(file, cardHash, contents, &variants);
            const std::string finalPath = archiveRoot + "/" + placement.relativePath;
            // A file the index names but the disk lost is copied back to its place.
            if (placement.alreadyArchived && Exists(finalPath)) {
                ++report.alreadyArchived;
                settled = true;
                break;
            }
            if (placement.alreadyArchived) {
                ++report.restored;
            }
            std::string sha256;
            uint64_t size = 0;
            if (Exists(finalPath)) {
                // The twin an interrupted run left without its entry (PathTaken said so).
                sha256 = hashOfCardFile();
                size = file.size;
                ++report.adopted;
            } else {
                // The copier counts from zero for each file, so its figure is added to the total
                // before it: with 300 bytes done earlier, a report of 50 gives 350. The same value
                // undoes the progress of a copy that did not succeed.
                const uint64_t before = progress.bytesDone;
                const CopyResult copy = CopyIntoArchive(
                    file.path, archiveRoot, placement.relativePath, file.size,
                    [&](uint64_t bytes) {
                        progress.bytesDone = before + bytes;
                        meter.Report();
                    },
                    options.cancel);
                // Inside this switch, continue acts on the while loop: with settled still false it
                // picks a new place, with settled true it ends the work on this file.
                switch (copy.outcome) {
                    case CopyOutcome::kCopied:
                        break;
                    case CopyOutcome::kPlaceTaken:
                        contents.Refuse(placement.relativePath);
                        progress.bytesDone = before;
                        continue;
                    // Only this file is given up. No entry is written, so a later import will try
                    // it again.
                    case CopyOutcome::kReadFailed:
                        report.unreadable.push_back(copy.sentence);
                        progress.bytesDone = before;
                        settled = true;
                        continue;
                    case CopyOutcome::kCancelled:
                        UpdateTrips(*index, archiveRoot, options.trips, &error);
                        return Stop(report, ImportOutcome::kCancelled, copy.sentence);
                    case CopyOutcome::kNoSpace:
                        UpdateTrips(*index, archiveRoot, options.trips, &error);
                        return Stop(report, ImportOutcome::kNoSpace, copy.sentence);
                    case CopyOutcome::kWriteFailed:
                        return Stop(report, ImportOutcome::kFailed, copy.sentence);
                }
                sha256 = copy.sha256;
                size = copy.bytes;
                ++report.copied;
                report.bytesCopied += copy.bytes;
            }
            // Inspects the file in the archive, not the one on the card, so the facts and any
            // damage describe what is actually kept.
            const RecordingFacts facts = Inspect(options.inspect, finalPath);
            const ArchivedRecording entry =
                EntryOf(file, placement.relativePath, size, sha256, facts, options.importId, card);
            // Written only once the file stands under its final name, so the index never names a
            // file that was not finished. A kill between the two writes leaves a journaled file
            // without an index entry, which a later import can adopt.
            if (!journal.AppendFile(options.importId, placement.relativePath, size, sha256,
                                    &error) ||
                !index->AddRecording(entry, &error)) {
                return Stop(report, ImportOutcome::kFailed, error);
            }
            if (!entry.damage.empty()) {
                report.damaged.push_back("\"" + placement.relativePath + "\": " + entry.damage);
            }
            settled = true;
        }
        ++progress.filesDone;
        meter.Report();
    }
    // Unlike on the early stops above, a failure here fails the run, although the files themselves
    // are already archived and indexed.
    if (!UpdateTrips(*index, archiveRoot, options.trips, &error)) {
        return Stop(report, ImportOutcome::kFailed, error);
    }
    // Runs while the lock is still held, so no other writer can come between the copying and the
    // deleting.
    if (options.quotaBytes > 0) {
        RetentionPlan plan;
        if (!PruneLockedArchive(*index, archiveRoot, options.quotaBytes, options.trips, false,
                                &plan, &error)) {
            return Stop(report, ImportOutcome::kFailed, error);
        }
        // One recording can consist of several files, so report.pruned lists files and can be
        // longer than plan.deleted.
        for (const RetentionRecording& recording : plan.deleted) {
            report.pruned.insert(report.pruned.end(), recording.paths.begin(),
                                 recording.paths.end());
        }
        report.bytesPruned = plan.freedBytes;
        // Missing the quota does not fail the import; the outcome is still kDone and the sentence
        // carries the news.
        report.overQuota = RetentionShortfallSentence(plan);
    }
    report.outcome = ImportOutcome::kDone;
    return report;
}

// Takes the facts about each file from the disk and what the disk cannot tell, such as the import,
// its card and the kept marks, from the journal. Temporaries are kept out of the list but not
// deleted here.
bool ReindexArchive(const std::string& archiveRoot, const ArchiveFileClassifier& classify,
                    const RecordingInspector& inspect, const ArchiveTripSettings& trips,
                    size_t* recordings, std::string* error) {
    ArchiveWriterLock lock;
    if (!lock.Acquire(archiveRoot, error)) {
        return false;
    }
    std::unique_ptr<ArchiveIndex> index =
        OpenSqliteArchiveIndex(ArchiveIndexPath(archiveRoot), error);
    if (!index) {
        return false;
    }
    const ArchiveJournal::Contents journal = ArchiveJournal(ArchiveJournalPath(archiveRoot)).Read();
    std::map<std::string, CardIdentity> cardOf;
    for (const ImportRecord& import : journal.imports) {
        cardOf[import.id] = import.card;
    }
    std::vector<std::string> files;
    std::vector<std::string> temporaries;
    WalkArchive(archiveRoot, "", &files, &temporaries);

    // From here to Commit() everything is one transaction, so a return in between never commits a
    // half-filled index.
    if (!index->Begin(error) || !index->ClearAll(error)) {
        return false;
    }
    // Adds each journaled import, including those none of whose files are left in the archive.
    for (const ImportRecord& import : journal.imports) {
        if (!index->AddImport(import, error)) {
            return false;
        }
    }
    *recordings = 0;
    for (const std::string& relative : files) {
        const std::string path = archiveRoot + "/" + relative;
        const std::optional<CardFile> file = classify(path, relative);
        if (!file) {
            continue;
        }
        const std::string sha256 = FileSha256Hex(path, error);
        // One unreadable file ends the rebuild. Skipping it would silently drop from the index a
        // recording that still stands on the disk.
        if (sha256.empty()) {
            return false;
        }
        uint64_t size = 0;
        IsRegularFile(path, &size);
        std::string importId;
        CardIdentity card;
        // A file the journal does not know is still indexed, with an empty import id and a blank
        // card. If the journal names an import it has no record of, cardOf supplies a blank card
        // too.
        if (const auto known = journal.importOf.find(relative); known != journal.importOf.end()) {
            importId = known->second;
            card = cardOf[importId];
        }
        ArchivedRecording entry =
            EntryOf(*file, relative, size, sha256, Inspect(inspect, path), importId, card);
        // ClearAll() wiped the marks from the index, so the journal is the source that brings them
        // back.
        entry.kept = journal.kept.count(relative) != 0;
        if (!index->AddRecording(entry, error)) {
            return false;
        }
        ++*recordings;
    }
    // The trips are formed from the committed entries. If that step fails the result is false, but
    // the rebuilt recordings stay in the index.
    return index->Commit(error) && UpdateTrips(*index, archiveRoot, trips, error);
}

// True means the check ran to its end, not that all is well: the findings are in *problems. The
// index is opened read only, and nothing in the archive is changed.
bool VerifyArchive(const std::string& archiveRoot, std::vector<VerifyProblem>* problems,
                   size_t* checked, std::string* error) {
    const std::string indexPath = ArchiveIndexPath(archiveRoot);
    // Tested first so that a folder that is no archive gets a plain sentence instead of a database
    // error.
    if (!Exists(indexPath)) {
        *error = "\"" + archiveRoot + "\" holds no archive index.";
        return false;
    }
    std::unique_ptr<ArchiveIndex> index = OpenSqliteArchiveIndexForReading(indexPath, error);
    if (!index) {
        return false;
    }
    *checked = 0;
    for (const ArchivedRecording& recording : index->AllRecordings()) {
        // Counts missing and unreadable files too, so *checked ends as the number of index
        // entries.
        ++*checked;
        const std::string path = archiveRoot + "/" + recording.relativePath;
        uint64_t size = 0;
        if (!IsRegularFile(path, &size)) {
            problems->push_back({recording.relativePath, "\"" + path + "\" is missing."});
            continue;
        }
        std::string readError;
        const std::string sha256 = FileSha256Hex(path, &readError);
        // An unreadable file is reported with the read error, apart from one that reads but
        // differs in size or hash. In both cases the loop goes on to the next file.
        if (sha256.empty()) {
            problems->push_back({recording.relativePath, readError});
        } else if (size != recording.size || sha256 != recording.sha256) {
            problems->push_back(
                {recording.relativePath, "\"" + path +
                                             "\" is damaged: its content is not what was "
                                             "archived."});
        }
    }
    return true;
}
