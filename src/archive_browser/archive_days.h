#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"

// Where a click on a route goes: the recording (its absolute path), the time in it and the
// day it belongs to.
struct ArchiveRouteTarget {
    std::string path;
    int64_t offsetMs = 0;
    int64_t day = 0;
    bool operator==(const ArchiveRouteTarget&) const = default;
};

// The archive read by days, as the viewer opens it: the days that hold recordings, a range of
// days' recordings as the paths the main list takes (the archive keeps the camera's names and
// kind folders, so the list tells kinds and dates apart as on a card) and their routes for the
// map. It reads the index only, read only; an import writing meanwhile does not stop it (the
// index keeps a write-ahead log), and every call reads what the index holds then.
class CArchiveDays {
public:
    // Opens the index of the archive in `folder`. False with one sentence for the user when
    // there is no archive there, it has no index yet, or the index cannot be read.
    bool Open(const std::string& folder, std::string* sentence);
    bool IsOpen() const { return index_ != nullptr; }
    const std::string& Folder() const { return folder_; }

    // Day number (since 1970-01-01, local wall clock) -> one of its recordings is an event
    // recording.
    std::map<int64_t, bool> Days() const;
    // The sentence of an archive that holds no recording yet.
    std::string EmptySentence() const;

    // The front recordings of the days from `first` to `last`, by start, as absolute paths.
    std::vector<std::string> RecordingsOf(int64_t first, int64_t last) const;
    // The tracks of those recordings; kept for TargetOf(). A range of many days is thinned to
    // about kMaxRoutePoints points in all (each route keeps its ends), so that the map page
    // gets a call it can take; a click still finds the recording and a time in it.
    static constexpr size_t kMaxRoutePoints = 50000;
    const std::vector<ArchivedRoute>& LoadRoutes(int64_t first, int64_t last);
    // Point `point` of route `route` of the last LoadRoutes(); none outside them.
    std::optional<ArchiveRouteTarget> TargetOf(size_t route, size_t point) const;

private:
    std::string Absolute(const std::string& relativePath) const;

    std::string folder_;
    std::unique_ptr<ArchiveIndex> index_;
    std::vector<ArchivedRoute> routes_;
};
