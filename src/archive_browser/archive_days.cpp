/*
 * Answers questions about ranges of days from an archive's index: which days hold recordings,
 * which front recordings belong to them and what routes they drove. Open() sets the folder and the
 * index that the other calls work from; without an index they give empty results. LoadRoutes()
 * keeps its routes, and TargetOf() turns a route and point number of that last load into a file, a
 * time and a day.
 */
#include "archive_browser/archive_days.h"

#include <sys/stat.h>

#include "archive/archive_import.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool CArchiveDays::Open(const std::string& folder, std::string* sentence) {
    // Dropped first, so that a failed Open() leaves IsOpen() false and no routes of an earlier
    // folder for TargetOf() to find.
    index_.reset();
    routes_.clear();
    folder_ = folder;
    // Absolute() adds its own slash, so "/a/b//" becomes "/a/b" here. The size check keeps a lone
    // "/" from becoming empty.
    while (folder_.size() > 1 && folder_.back() == '/') {
        folder_.pop_back();
    }
    if (!IsFolder(folder_)) {
        *sentence = "There is no archive in \"" + folder_ + "\" yet: import a card to start it.";
        return false;
    }
    const std::string indexPath = ArchiveIndexPath(folder_);
    if (!IsFile(indexPath)) {
        *sentence = "The archive \"" + folder_ +
                    "\" has no index: import a card into it, or rebuild the index with "
                    "\"tark810-tool archive reindex\".";
        return false;
    }
    std::string error;
    index_ = OpenSqliteArchiveIndexForReading(indexPath, &error);
    if (index_ == nullptr) {
        *sentence = error;
        return false;
    }
    return true;
}

std::map<int64_t, bool> CArchiveDays::Days() const {
    std::map<int64_t, bool> days;
    if (index_ != nullptr) {
        for (const ArchivedDay& day : index_->DaysWithRecordings()) {
            days.emplace(day.day, day.hasEvent);
        }
    }
    return days;
}

std::string CArchiveDays::EmptySentence() const {
    return "The archive \"" + folder_ + "\" holds no recordings yet.";
}

std::string CArchiveDays::Absolute(const std::string& relativePath) const {
    return folder_ + "/" + relativePath;
}

std::vector<std::string> CArchiveDays::RecordingsOf(int64_t first, int64_t last) const {
    std::vector<std::string> paths;
    if (index_ == nullptr || last < first) {
        return paths;
    }
    // Both days are included, so the range runs to the start of the day after `last`: day 10 alone
    // asks for 864000 to 950400 seconds.
    for (const ArchivedRecording& recording :
         index_->RecordingsBetween(first * kSecondsPerDay, (last + 1) * kSecondsPerDay)) {
        if (recording.channel == RecordingChannel::kFront) {
            paths.push_back(Absolute(recording.relativePath));
        }
    }
    return paths;
}

// The reference returned is to `routes_` itself, so the next LoadRoutes() or Open() changes what
// the caller sees.
const std::vector<ArchivedRoute>& CArchiveDays::LoadRoutes(int64_t first, int64_t last) {
    routes_.clear();
    if (index_ != nullptr && last >= first) {
        routes_ = index_->RoutesBetween(first * kSecondsPerDay, (last + 1) * kSecondsPerDay);
    }
    size_t total = 0;
    for (const ArchivedRoute& route : routes_) {
        total += route.track.size();
    }
    if (total > kMaxRoutePoints) {
        // Rounded up, so the step is at least 2 here: 120000 points give 169999 / 50000 = 3.
        const size_t step = (total + kMaxRoutePoints - 1) / kMaxRoutePoints;
        for (ArchivedRoute& route : routes_) {
            std::vector<TrackPoint> kept;
            for (size_t i = 0; i < route.track.size(); ++i) {
                // Eight points with a step of 3 keep 0, 3, 6 and 7. The extra last points can take
                // the total a little past the limit.
                if (i % step == 0 || i + 1 == route.track.size()) {
                    kept.push_back(route.track[i]);
                }
            }
            route.track = std::move(kept);
        }
    }
    return routes_;
}

std::optional<ArchiveRouteTarget> CArchiveDays::TargetOf(size_t route, size_t point) const {
    if (route >= routes_.size() || point >= routes_[route].track.size()) {
        return std::nullopt;
    }
    const ArchivedRoute& found = routes_[route];
    const int64_t start = found.startSeconds;
    // Rounds down for starts before 1970 too: a start of -1 has the remainder 86399, which gives
    // day -1 where a plain division would give 0.
    const int64_t day =
        (start - ((start % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay) / kSecondsPerDay;
    return ArchiveRouteTarget{Absolute(found.relativePath), found.track[point].timeMs, day};
}
