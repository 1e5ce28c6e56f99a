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
    virtual int SchemaVersion() const = 0;
    // Forgets everything, for a rebuild inside one transaction.
    virtual bool ClearAll(std::string* error) = 0;

    // Groups the writes that follow into one transaction until Commit().
    virtual bool Begin(std::string* error) = 0;
    virtual bool Commit(std::string* error) = 0;
};

// The schema version this build writes.
inline constexpr int kArchiveIndexSchemaVersion = 1;

// The index in an SQLite file (write-ahead log, so readers go on while an import writes),
// made or brought to the current schema on opening. Null with one sentence in *error when
// the file cannot be opened or was written by a newer version.
std::unique_ptr<ArchiveIndex> OpenSqliteArchiveIndex(const std::string& file, std::string* error);
// The same, read only: for viewers and listings that must not change the file.
std::unique_ptr<ArchiveIndex> OpenSqliteArchiveIndexForReading(const std::string& file,
                                                               std::string* error);
