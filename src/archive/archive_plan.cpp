/*
 * Decides in what order a card's files are copied and where each one goes, without touching the
 * disk itself. MayBeArchived is the cheap test on name and size; PlaceFile needs the hash as well
 * and returns either the archived file or a free path built by ArchiveFolderOf. The caller keeps
 * one VariantMemory across the PlaceFile calls of an import, which carries a recording's folder
 * from one of its files to the next.
 */
#include "archive/archive_plan.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Always built with variant 1, so the key stays the same whichever variant folder is chosen. The
// folder part keeps recordings of another day or kind apart even when their recordingKey is equal.
std::string MemoryKey(const CardFile& file) {
    return ArchiveFolderOf(file, 1) + '\n' + file.recordingKey;
}

}  // namespace

std::vector<size_t> ImportOrder(const std::vector<CardFile>& files) {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto sortKey = [&](size_t i) {
        const CardFile& f = files[i];
        const bool event = f.kind == RecordingKind::kEvent;
        const bool timed = f.startSeconds.has_value();
        // Smaller tuples go first, and false sorts before true: an event at second 100 gives
        // (false, false, -100) and precedes a normal recording at 200 with (true, false, -200).
        // Negating the start puts the newest first.
        return std::make_tuple(!event, !timed, -(timed ? *f.startSeconds : 0));
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto ka = sortKey(a);
        const auto kb = sortKey(b);
        if (ka != kb) {
            return ka < kb;
        }
        // Names of one camera sort by time too: the later name first.
        if (files[a].recordingKey != files[b].recordingKey) {
            return files[a].recordingKey > files[b].recordingKey;
        }
        return files[a].channel == RecordingChannel::kFront &&
               files[b].channel != RecordingChannel::kFront;
    });
    return order;
}

bool MayBeArchived(const CardFile& file, const ArchiveContents& contents) {
    for (const ArchivedRecording& archived : contents.WithName(file.name)) {
        if (archived.size == file.size) {
            return true;
        }
    }
    return false;
}

// For example, an event of 7 March 2024 with variant 2 gives "2024/03/07/2/EVENT/". One missing
// date part is enough for "undated/".
std::string ArchiveFolderOf(const CardFile& file, int variant) {
    std::string folder;
    if (file.year > 0 && file.month > 0 && file.day > 0) {
        folder = std::to_string(file.year) + '/' + TwoDigits(file.month) + '/' +
                 TwoDigits(file.day) + '/';
    } else {
        folder = "undated/";
    }
    if (variant > 1) {
        folder += std::to_string(variant) + '/';
    }
    if (file.kind == RecordingKind::kEvent) {
        folder += "EVENT/";
    } else if (file.kind == RecordingKind::kParking) {
        folder += "PARKING/";
    }
    return folder;
}

Placement PlaceFile(const CardFile& file, const std::string& sha256,
                    const ArchiveContents& contents, VariantMemory* memory) {
    Placement placement;
    for (const ArchivedRecording& archived : contents.WithName(file.name)) {
        if (archived.size == file.size && archived.sha256 == sha256) {
            placement.alreadyArchived = true;
            placement.relativePath = archived.relativePath;
            return placement;
        }
    }
    const std::string key = MemoryKey(file);
    int variant = 1;
    if (const auto known = memory->find(key); known != memory->end()) {
        variant = known->second;
    }
    while (contents.PathTaken(ArchiveFolderOf(file, variant) + file.name)) {
        ++variant;
    }
    // Does nothing when the key is known, so the first variant stays remembered even if this file
    // had to move on to a higher one.
    memory->emplace(key, variant);
    placement.variant = variant;
    placement.relativePath = ArchiveFolderOf(file, variant) + file.name;
    return placement;
}
