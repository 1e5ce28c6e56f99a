/*
 * Removes recordings from an archive to meet a quota, and sets or clears keep marks. PruneArchive
 * picks the way in: a dry run opens the index for reading without the lock, a real run takes the
 * lock before opening it for writing, and both end in PruneLockedArchive. There the order matters:
 * index entries, trips, a journal line per file, then the file itself. MarkKept works under the
 * same lock but writes the journal before the index.
 */
#include "archive/archive_prune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "archive/archive_file_copier.h"
#include "archive/archive_journal.h"
#include "archive/archive_trips.h"
#include "archive/archive_writer_lock.h"

namespace {

std::vector<ArchivedMoment> AllMoments(const ArchiveIndex& index) {
    std::vector<ArchivedMoment> moments;
    for (ArchivedTrip& trip : index.AllTrips()) {
        moments.insert(moments.end(), trip.moments.begin(), trip.moments.end());
    }
    return moments;
}

// Gives an empty string when the path cannot be resolved, for instance because it does not exist.
// The buffer must hold PATH_MAX bytes, as realpath asks.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

// A relative path is returned unchecked, so MarkKept still looks it up in the index. Both sides of
// an absolute one are resolved before they are compared, as either may run through links.
std::string ArchiveRelativePath(const std::string& archiveRoot, const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return path;
    }
    const std::string root = RealPath(archiveRoot);
    const std::string file = RealPath(path);
    // The slash test after the root keeps a sibling out: with the root "/data/archive", the file
    // "/data/archive2/a" shares the prefix but has a 2 where the slash must be. The size test
    // comes first, so that position exists, and it also refuses the root itself and a path that
    // did not resolve.
    if (root.empty() || file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 ||
        file[root.size()] != '/') {
        return {};
    }
    return file.substr(root.size() + 1);
}

bool PruneLockedArchive(ArchiveIndex& index, const std::string& archiveRoot, uint64_t quotaBytes,
                        const ArchiveTripSettings& trips, bool dryRun, RetentionPlan* plan,
                        std::string* error) {
    // Read before entries are removed and kept to the end: the journal lines below need the name,
    // size and hash, which the index no longer has by then.
    const std::vector<ArchivedRecording> files = index.AllRecordings();
    *plan = PlanRetention(files, AllMoments(index), quotaBytes);
    // The plan is already filled in here, so a dry run reports it without starting a transaction.
    if (dryRun || plan->deleted.empty()) {
        return true;
    }
    if (!index.Begin(error)) {
        return false;
    }
    for (const RetentionRecording& recording : plan->deleted) {
        for (const std::string& path : recording.paths) {
            if (!index.RemoveRecording(path, error)) {
                // One failed removal undoes them all; no file has been touched yet.
                index.Rollback();
                return false;
            }
        }
    }
    if (!index.Commit(error)) {
        return false;
    }
    // A failure here returns before the first file is deleted, so the files stay on the disk while
    // their entries are already gone.
    if (trips.telemetry && !UpdateArchiveTrips(index, archiveRoot, trips.telemetry, trips.rules,
                                               trips.thresholds, error)) {
        return false;
    }
    // The pointers lead into `files`, which must outlive this map and stay unchanged. The lookup
    // below finds each path, since the plan was made from the same list.
    std::map<std::string, const ArchivedRecording*> entryOf;
    for (const ArchivedRecording& entry : files) {
        entryOf[entry.relativePath] = &entry;
    }
    ArchiveJournal journal(ArchiveJournalPath(archiveRoot));
    std::set<std::string> folders;
    // Only the first failure is kept for the message; the loop goes on with the other files, so a
    // false result can still mean that many were deleted.
    std::string failed;
    for (const RetentionRecording& recording : plan->deleted) {
        for (const std::string& path : recording.paths) {
            const std::string file = archiveRoot + "/" + path;
            // Remembered before it goes, so a kill between the two leaves a file the next
            // reindex lists again rather than one the card would bring back. A file whose
            // line cannot be written stays (without its entry) for the same reason.
            const ArchivedRecording& entry = *entryOf.at(path);
            std::string journalError;
            if (!journal.AppendPruned(path, entry.name, entry.size, entry.sha256, &journalError)) {
                if (failed.empty()) {
                    failed = journalError;
                }
                continue;
            }
            // A file that is already gone counts as deleted.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT && failed.empty()) {
                failed = "Cannot delete \"" + file + "\": " + std::strerror(errno) + ".";
            }
            folders.insert(file.substr(0, file.rfind('/')));
        }
    }
    // The set names a folder once, however many files it lost, so it is synced a single time.
    for (const std::string& folder : folders) {
        SyncFolder(folder);
    }
    if (!failed.empty()) {
        *error = failed;
        return false;
    }
    return true;
}

bool PruneArchive(const std::string& archiveRoot, uint64_t quotaBytes,
                  const ArchiveTripSettings& trips, bool dryRun, RetentionPlan* plan,
                  std::string* error) {
    const std::string indexPath = ArchiveIndexPath(archiveRoot);
    struct stat info {};
    // Tested before the lock is taken, so a folder without an index gets its own message.
    if (::stat(indexPath.c_str(), &info) != 0) {
        *error = "\"" + archiveRoot + "\" holds no archive index.";
        return false;
    }
    if (dryRun) {
        std::unique_ptr<ArchiveIndex> index = OpenSqliteArchiveIndexForReading(indexPath, error);
        return index &&
               PruneLockedArchive(*index, archiveRoot, quotaBytes, trips, true, plan, error);
    }
    ArchiveWriterLock lock;
    if (!lock.Acquire(archiveRoot, error)) {
        return false;
    }
    // Declared after the lock and so destroyed before it: the index is closed while the lock is
    // still held.
    std::unique_ptr<ArchiveIndex> index = OpenSqliteArchiveIndex(indexPath, error);
    return index && PruneLockedArchive(*index, archiveRoot, quotaBytes, trips, false, plan, error);
}

bool MarkKept(const std::string& archiveRoot, const std::string& path, bool kept,
              std::vector<std::string>* marked, std::string* error) {
    marked->clear();
    const std::string indexPath = ArchiveIndexPath(archiveRoot);
    struct stat info {};
    if (::stat(indexPath.c_str(), &info) != 0) {
        *error = "\"" + archiveRoot + "\" holds no archive index.";
        return false;
    }
    const std::string relative = ArchiveRelativePath(archiveRoot, path);
    if (relative.empty()) {
        *error = "\"" + path + "\" does not lie inside the archive \"" + archiveRoot + "\".";
        return false;
    }
    ArchiveWriterLock lock;
    if (!lock.Acquire(archiveRoot, error)) {
        return false;
    }
    std::unique_ptr<ArchiveIndex> index = OpenSqliteArchiveIndex(indexPath, error);
    if (!index) {
        return false;
    }
    // The path must name a listed file; this also ensures that the grouping below finds a
    // recording for it.
    if (!index->AtPath(relative)) {
        *error = "\"" + path + "\" is no recording of the archive \"" + archiveRoot + "\".";
        return false;
    }
    // Grouped without moments, since only the paths matter here. Marking a rear file thus marks
    // its front as well, and the other way round.
    for (const RetentionRecording& recording : GroupRecordings(index->AllRecordings(), {})) {
        for (const std::string& one : recording.paths) {
            if (one == relative) {
                *marked = recording.paths;
            }
        }
    }
    // The journal first: it is what a rebuilt index takes the marks from.
    ArchiveJournal journal(ArchiveJournalPath(archiveRoot));
    for (const std::string& one : *marked) {
        if (!journal.AppendKeep(one, kept, error)) {
            return false;
        }
    }
    return index->SetKept(*marked, kept, error);
}
