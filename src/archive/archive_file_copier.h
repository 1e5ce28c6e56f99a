#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// How a copy into the archive ended.
enum class CopyOutcome {
    kCopied,
    kCancelled,
    kNoSpace,     // the archive's disk is too full for the file
    kReadFailed,  // the card would not give the file's bytes
    kWriteFailed,
    kPlaceTaken,  // a file appeared under the final name meanwhile; it is left as it was
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::kWriteFailed;
    std::string sha256;    // of the bytes written, when copied
    uint64_t bytes = 0;    // written
    std::string sentence;  // what went wrong, naming the file and the place
};

// Space the archive keeps free beyond a file, for the index and its journal.
inline constexpr uint64_t kArchiveSpareBytes = 4u << 20;

// The temporary a file is written as beside its final place: hidden, and without the
// recording's extension, so no reader of the folder takes it for a recording.
std::string TemporaryNameFor(const std::string& name);
// Whether a file name is such a temporary.
bool IsArchiveTemporaryName(const std::string& name);

// The bytes free for this user on the disk that holds `folder`; false when it cannot tell.
bool FreeBytesAt(const std::string& folder, uint64_t* bytes);

// Copies `source` to `archiveRoot`/`relativePath`: the folders are made, the free space is
// checked, the bytes go to a temporary beside the final name while their SHA-256 is computed,
// the temporary is flushed to the disk, renamed to the final name (never over an existing file)
// and the folder flushed, so a kill at any moment leaves either no file or the whole file under
// the final name. The source is only read. `progress` (may be empty) hears the bytes written so
// far; `cancel` (may be null) is looked at between pieces and leaves nothing behind.
CopyResult CopyIntoArchive(const std::string& source, const std::string& archiveRoot,
                           const std::string& relativePath, uint64_t expectedSize,
                           const std::function<void(uint64_t)>& progress,
                           const std::atomic<bool>* cancel);

// Makes every missing folder of `folder` (absolute); false with errno set.
bool MakeFolders(const std::string& folder);
// fsync of a folder, so a rename in it lasts.
void SyncFolder(const std::string& folder);
// "4.2 MB": decimal units.
std::string ByteCountText(uint64_t bytes);
