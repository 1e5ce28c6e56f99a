#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive/archive_retention.h"

// Deletes what the quota takes (PlanRetention()) from an archive whose writer lock the caller
// holds: first every entry of the recordings that go, in one transaction, then the trips
// brought up to date, and only then their files, so the index never names a file that is gone.
// A kill on the way leaves at most files without an entry, which a reindex lists again. With
// `dryRun` nothing changes. False with one sentence in *error; `plan` says what went (or would).
bool PruneLockedArchive(ArchiveIndex& index, const std::string& archiveRoot, uint64_t quotaBytes,
                        const ArchiveTripSettings& trips, bool dryRun, RetentionPlan* plan,
                        std::string* error);

// The same, taking the writer lock (a dry run reads without it).
bool PruneArchive(const std::string& archiveRoot, uint64_t quotaBytes,
                  const ArchiveTripSettings& trips, bool dryRun, RetentionPlan* plan,
                  std::string* error);

// The place below the archive of `path`: a relative path as it stands, an absolute one (links
// resolved) when it lies inside the archive; empty when it lies outside.
std::string ArchiveRelativePath(const std::string& archiveRoot, const std::string& path);

// Marks the recording a file of the archive belongs to (its front and its rear file) kept, or
// takes the mark away: a journal line per file, then the index. `path` lies below the archive
// (relative to it, or absolute inside it). `marked` gets the relative paths. Takes the writer
// lock. False with one sentence in *error.
bool MarkKept(const std::string& archiveRoot, const std::string& path, bool kept,
              std::vector<std::string>* marked, std::string* error);
