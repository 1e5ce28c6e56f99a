#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"

// How near a moment a recording must be for retention to keep it: the footage just before and
// after a harsh braking is what a user comes back for.
inline constexpr int64_t kMomentGuardMs = 60000;

// One recording as retention weighs it: its front and rear files together.
struct RetentionRecording {
    std::vector<std::string> paths;  // front first, then rear
    RecordingKind kind = RecordingKind::kNormal;
    std::optional<int64_t> startSeconds;
    uint64_t bytes = 0;
    bool kept = false;
    bool hasFix = false;      // a file of it has a GPS track
    bool hasMoments = false;  // a moment lies in it
};

// The files of the archive grouped into recordings: a rear file belongs to the front file in its
// folder with the same start and kind (as the import places them). A file without a start is a
// recording of its own. By the first path.
std::vector<RetentionRecording> GroupRecordings(const std::vector<ArchivedRecording>& files,
                                                const std::vector<ArchivedMoment>& moments);

// What the quota takes.
struct RetentionPlan {
    uint64_t quotaBytes = 0;                  // 0: no quota
    uint64_t heldBytes = 0;                   // what the archive's recordings take now
    std::vector<RetentionRecording> deleted;  // in the order they go
    uint64_t freedBytes = 0;
    uint64_t overQuotaBytes = 0;  // what stays over the quota when it cannot be met; else 0
};

// Which recordings go so that the archive holds at most `quotaBytes` (none when it is 0 or
// already met). Only normal recordings go, never one marked kept, nor one that lies within
// kMomentGuardMs of any moment (of its own or of another recording). Of the rest, those
// without moments and without a GPS fix go first, then the others; within each, the oldest
// first (those without a start before those with one), recordings of equal start by path.
// Pure: the index's files and the trips' moments in, the plan out.
RetentionPlan PlanRetention(const std::vector<ArchivedRecording>& files,
                            const std::vector<ArchivedMoment>& moments, uint64_t quotaBytes);

// "The archive stays N MB over its quota of Q GB: the rest are recordings it keeps." when the
// plan cannot meet the quota; empty otherwise.
std::string RetentionShortfallSentence(const RetentionPlan& plan);

// A quota in GB (10^9 bytes, as disks are sold) in bytes.
uint64_t QuotaBytesOfGb(double gigabytes);
