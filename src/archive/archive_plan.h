#pragma once

#include <map>
#include <string>
#include <vector>

#include "archive/archive_types.h"

// What the archive already holds, as far as planning needs it. The index answers for the
// recordings it knows; the import adds the files it finds on the disk without an entry.
class ArchiveContents {
public:
    virtual ~ArchiveContents() = default;
    // Every archived file with this camera name.
    virtual std::vector<ArchivedRecording> WithName(const std::string& name) const = 0;
    // Whether a file stands (or is known to stand) at this place below the archive.
    virtual bool PathTaken(const std::string& relativePath) const = 0;
};

// The order in which an import copies a card's files: event recordings first, then the rest,
// each group newest first (recordings without a start time after those with one), the front
// file of a recording before its rear. Indexes into `files`.
std::vector<size_t> ImportOrder(const std::vector<CardFile>& files);

// Whether the archive holds a file of the same name and size: only then does the import need
// the card file's hash before it knows whether to copy it.
bool MayBeArchived(const CardFile& file, const ArchiveContents& contents);

// The folder below the archive for a recording of that day: "YYYY/MM/DD/", then "N/" for the
// Nth recording the camera wrote under a name the day already holds (N from 2), then "EVENT/"
// or "PARKING/" for those kinds (the folders the camera keeps them in, so a viewer reading the
// archive as a card tells the kinds apart as it does on the card). "undated/" takes the day's
// place for a file without a date.
std::string ArchiveFolderOf(const CardFile& file, int variant);

// Where a file goes once its hash is known.
struct Placement {
    bool alreadyArchived = false;  // name, size and hash are in the archive: nothing to copy
    std::string relativePath;      // the archived file, or where the copy goes
    int variant = 1;
};

// Which variant folder each recording of one import went to, so that a rear file follows its
// front file (keyed by the recording's day and key).
using VariantMemory = std::map<std::string, int>;

// Places `file` whose content hashes to `sha256`: the archived file when one has the same name,
// size and hash; else the first variant folder (the one its front went to first, for a rear)
// whose place for the name is free. A recording the camera overwrote under an old name thus
// gets a folder of its own beside the old one, which stays.
Placement PlaceFile(const CardFile& file, const std::string& sha256,
                    const ArchiveContents& contents, VariantMemory* memory);
