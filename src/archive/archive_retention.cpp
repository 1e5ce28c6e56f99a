/*
 * Groups archived files into recordings and works out which of them a quota deletes, on plain data
 * and without changing the index or the disk. PlanRetention calls GroupRecordings, adds up the
 * sizes, and stops there if the quota is off or met. Otherwise it lays the moments on a common
 * time line, filters out what must stay, sorts the rest and takes recordings until the total fits.
 * RetentionShortfallSentence then words what the plan could not free.
 */
#include "archive/archive_retention.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace {

// Keeps the closing slash. For a path without one, npos + 1 wraps to 0 and the folder is empty.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

// Where a recording lies on the wall clock, in ms.
struct Span {
    int64_t fromMs = 0;
    int64_t toMs = 0;
};

}  // namespace

std::vector<RetentionRecording> GroupRecordings(const std::vector<ArchivedRecording>& files,
                                                const std::vector<ArchivedMoment>& moments) {
    std::map<std::string, size_t> groupOfPath;
    std::map<std::tuple<RecordingKind, std::string, int64_t>, size_t> groupOfKey;
    std::vector<RetentionRecording> groups;
    // Fronts first, so a rear finds its front's group whatever the order of the files.
    std::vector<const ArchivedRecording*> ordered;
    ordered.reserve(files.size());
    for (const ArchivedRecording& file : files) {
        ordered.push_back(&file);
    }
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const ArchivedRecording* a, const ArchivedRecording* b) {
            return a->channel == RecordingChannel::kFront && b->channel != RecordingChannel::kFront;
        });
    for (const ArchivedRecording* file : ordered) {
        // An index equal to the size means a new group; only a rear that finds its front changes
        // it.
        size_t at = groups.size();
        if (file->startSeconds) {
            // The folder is part of the key, so a rear in "2024/03/07/2/" does not join a front in
            // "2024/03/07/" even with the same start.
            const auto key =
                std::make_tuple(file->kind, FolderOf(file->relativePath), *file->startSeconds);
            // Only fronts open a recording others join; a second rear of one is one of its own.
            const auto found = groupOfKey.find(key);
            if (file->channel == RecordingChannel::kFront) {
                // The first front with a key holds it. Another front with the same key still opens
                // a group of its own, but rears go to the first one.
                groupOfKey.emplace(key, at);
            } else if (found != groupOfKey.end() && groups[found->second].paths.size() == 1) {
                at = found->second;
            }
        }
        if (at == groups.size()) {
            groups.emplace_back();
            groups.back().kind = file->kind;
            groups.back().startSeconds = file->startSeconds;
        }
        RetentionRecording& group = groups[at];
        group.paths.push_back(file->relativePath);
        group.bytes += file->size;
        // One marked file keeps the whole recording, and one file with a track gives it a fix.
        group.kept = group.kept || file->kept;
        group.hasFix = group.hasFix || file->hasTrack || !file->track.empty();
        groupOfPath[file->relativePath] = at;
    }
    for (const ArchivedMoment& moment : moments) {
        if (const auto found = groupOfPath.find(moment.recording); found != groupOfPath.end()) {
            groups[found->second].hasMoments = true;
        }
    }
    std::sort(groups.begin(), groups.end(),
              [](const RetentionRecording& a, const RetentionRecording& b) {
                  return a.paths.front() < b.paths.front();
              });
    return groups;
}

RetentionPlan PlanRetention(const std::vector<ArchivedRecording>& files,
                            const std::vector<ArchivedMoment>& moments, uint64_t quotaBytes) {
    RetentionPlan plan;
    plan.quotaBytes = quotaBytes;
    const std::vector<RetentionRecording> recordings = GroupRecordings(files, moments);
    for (const RetentionRecording& recording : recordings) {
        plan.heldBytes += recording.bytes;
    }
    // With no quota or enough room, the plan returns with its totals only: nothing deleted and
    // nothing over.
    if (quotaBytes == 0 || plan.heldBytes <= quotaBytes) {
        return plan;
    }
    // Each moment on the wall clock, by the start of the recording it lies in.
    std::map<std::string, const ArchivedRecording*> fileAt;
    int64_t longestMs = 0;
    for (const ArchivedRecording& file : files) {
        fileAt[file.relativePath] = &file;
        longestMs = std::max(longestMs, file.lengthMs);
    }
    std::vector<int64_t> momentTimes;
    for (const ArchivedMoment& moment : moments) {
        const auto file = fileAt.find(moment.recording);
        // A moment whose file is not listed or has no start cannot be put on the clock, so it
        // guards no neighbours. If the file is listed, its own recording is still protected
        // through hasMoments.
        if (file != fileAt.end() && file->second->startSeconds) {
            momentTimes.push_back(*file->second->startSeconds * 1000 + moment.offsetMs);
        }
    }
    std::sort(momentTimes.begin(), momentTimes.end());
    // Widens the recording by the guard on both sides and looks for a moment inside. A start at
    // 1000 s and a length of 60000 ms give 940000 to 1120000: a moment at 1115000 keeps the
    // recording, one at 1120001 does not. The longer of its files sets the length, and both ends
    // count as inside.
    const auto nearMoment = [&](const RetentionRecording& recording) {
        if (!recording.startSeconds) {
            return false;
        }
        int64_t lengthMs = 0;
        for (const std::string& path : recording.paths) {
            lengthMs = std::max(lengthMs, fileAt[path]->lengthMs);
        }
        const Span span{*recording.startSeconds * 1000 - kMomentGuardMs,
                        *recording.startSeconds * 1000 + lengthMs + kMomentGuardMs};
        // The times are sorted, so the first one not before the span decides: if it lies past the
        // end, the later ones do too.
        const auto first = std::lower_bound(momentTimes.begin(), momentTimes.end(), span.fromMs);
        return first != momentTimes.end() && *first <= span.toMs;
    };

    std::vector<const RetentionRecording*> candidates;
    for (const RetentionRecording& recording : recordings) {
        if (recording.kind == RecordingKind::kNormal && !recording.kept && !recording.hasMoments &&
            !nearMoment(recording)) {
            candidates.push_back(&recording);
        }
    }
    // The path as the last criterion leaves no ties between different files, so equal input gives
    // the same plan.
    std::sort(candidates.begin(), candidates.end(),
              [](const RetentionRecording* a, const RetentionRecording* b) {
                  const bool aPlain = !a->hasMoments && !a->hasFix;
                  const bool bPlain = !b->hasMoments && !b->hasFix;
                  if (aPlain != bPlain) {
                      return aPlain;
                  }
                  if (a->startSeconds.has_value() != b->startSeconds.has_value()) {
                      return !a->startSeconds.has_value();
                  }
                  // Either both have a start here or neither has. Two empty ones compare equal and
                  // go on to the path, so the dereference only happens with values.
                  if (a->startSeconds != b->startSeconds) {
                      return *a->startSeconds < *b->startSeconds;
                  }
                  return a->paths.front() < b->paths.front();
              });
    uint64_t held = plan.heldBytes;
    // Whole recordings go, so more may be freed than needed: with 100 held, a quota of 90 and
    // candidates of 5, 8 and 20, the first two go, 87 remain and 13 are freed.
    for (const RetentionRecording* recording : candidates) {
        if (held <= quotaBytes) {
            break;
        }
        plan.deleted.push_back(*recording);
        plan.freedBytes += recording->bytes;
        held -= recording->bytes;
    }
    // Still above zero when the candidates ran out before the quota was met.
    plan.overQuotaBytes = held > quotaBytes ? held - quotaBytes : 0;
    return plan;
}

std::string RetentionShortfallSentence(const RetentionPlan& plan) {
    if (plan.overQuotaBytes == 0) {
        return {};
    }
    const auto megabytes = [](uint64_t bytes) {
        // Rounds up, so even one byte over reads as 1 MB and never as 0.
        return std::to_string((bytes + 999999) / 1000000);
    };
    char quota[32];
    // %g drops trailing zeros: 64000000000 bytes read "64" and 1500000000 read "1.5".
    std::snprintf(quota, sizeof quota, "%g", static_cast<double>(plan.quotaBytes) / 1e9);
    return "The archive stays " + megabytes(plan.overQuotaBytes) + " MB over its quota of " +
           quota +
           " GB: the rest are event and parking recordings, kept ones and those near a "
           "moment.";
}

uint64_t QuotaBytesOfGb(double gigabytes) {
    // Rounds to the nearest byte, so 0.5 gives 500000000. Zero, a negative number or NaN gives 0,
    // which PlanRetention takes as no quota.
    return gigabytes > 0 ? static_cast<uint64_t>(std::llround(gigabytes * 1e9)) : 0;
}
