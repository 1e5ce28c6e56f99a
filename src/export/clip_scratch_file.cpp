#include "export/clip_scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>

#include "export/export_paths.h"
#include "foundation/stale_temporaries.h"

namespace {

// The clip's name as its hidden scratch files carry it ("." + name + ".0123abcd.part.mdat"),
// shortened where the whole would pass the longest name a folder takes (255 bytes on the
// Linux file systems), so a long clip name the folder accepts is not refused. Cut before a
// character, never inside one, so the name stays readable.
std::string ScratchStemOf(const std::string& path) {
    constexpr size_t kLongestName = 255;
    constexpr size_t kAdded = sizeof(".") - 1 + sizeof(".0123abcd.part.mdat") - 1;
    std::string stem = NameOf(path);
    if (stem.size() > kLongestName - kAdded) {
        size_t cut = kLongestName - kAdded;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    return stem;
}

// The scratch files of an export: "." + name + "." + 8 hex digits + ".part", and its index's
// ".part.mdat" beside it.
constexpr char kScratchEnd[] = ".part";
constexpr char kScratchIndexEnd[] = ".part.mdat";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsScratchName(std::string_view name) {
    if (EndsWith(name, kScratchIndexEnd)) {
        name.remove_suffix(sizeof(kScratchIndexEnd) - 1);
    } else if (EndsWith(name, kScratchEnd)) {
        name.remove_suffix(sizeof(kScratchEnd) - 1);
    } else {
        return false;
    }
    constexpr size_t kTag = 8;
    if (name.size() < 1 + 1 + 1 + kTag || name.front() != '.' ||
        name[name.size() - kTag - 1] != '.') {
        return false;
    }
    return std::all_of(name.end() - kTag, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A running export writes its clip's data into the ".part.mdat" all the time (one that stops
// for a minute fails), and the ".part" at its start and end. Scratch files
// none of which has changed for this long belong to an export that was killed.
constexpr auto kScratchStaleAfter = std::chrono::minutes(10);

bool ChangedWithin(const std::string& path, std::chrono::seconds age) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    return ::time(nullptr) - info.st_mtime < age.count();
}

// Removes what killed exports left in `folder`: their scratch files only, and only those that
// no running export can still be writing.
void RemoveStaleScratchFiles(const std::string& folder) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(kScratchStaleAfter);
    RemoveTemporaries(folder, [&](std::string_view name) {
        if (!IsScratchName(name)) {
            return false;
        }
        std::string part = folder + "/" + std::string(name);
        if (EndsWith(part, kScratchIndexEnd)) {
            part.resize(part.size() - (sizeof(kScratchIndexEnd) - sizeof(kScratchEnd)));
        }
        return !ChangedWithin(part, age) && !ChangedWithin(part + ".mdat", age);
    });
}

}  // namespace

std::string ClipScratchFile::Create(const std::string& target) {
    // Hidden, beside the target (so the last step is a rename on one file system), and never
    // with the target's extension.
    // Created with the permissions any new file of the user gets, since it becomes the clip.
    RemoveStaleScratchFiles(FolderOf(target));
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", random());
        const std::string path =
            FolderOf(target) + "/." + ScratchStemOf(target) + "." + tag + ".part";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = path;
            indexPath_ = path + ".mdat";
            return {};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "The folder of \"" + target + "\" cannot be written to: " + std::strerror(errno) + ".";
}

void ClipScratchFile::Sync() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void ClipScratchFile::Remove() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        ::unlink(indexPath_.c_str());
    }
}

std::string ClipScratchFile::PlaceAs(const std::string& out, bool overwrite) {
    if (overwrite) {
        if (::rename(path_.c_str(), out.c_str()) != 0) {
            return "The clip could not be saved as \"" + out + "\": " + std::strerror(errno) + ".";
        }
    } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            return "\"" + out + "\" exists already.";
        }
        // A file system without the no-replace rename: the check and the rename are apart.
        if ((error != EINVAL && error != ENOSYS) || IsFile(out) ||
            ::rename(path_.c_str(), out.c_str()) != 0) {
            return "The clip could not be saved as \"" + out +
                   "\": " + std::strerror(IsFile(out) ? EEXIST : errno) + ".";
        }
    }
    path_.clear();
    ::unlink(indexPath_.c_str());
    return {};
}
