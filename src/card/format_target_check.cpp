/*
 * Decides whether a card or an image file may be formatted, and words the reason when it may not.
 * For a card, CheckFormatTarget() probes the device again, compares it with the confirmed one and
 * goes through the ways the system may be using it. For an image, CheckFormatImage() looks for a
 * loop device backed by the file, then for another process writing to it, then for contents other
 * than FAT. These checks only read, from sysfs, the process folders, the mount table and the image
 * itself; unmounting is left to the caller.
 */
#include "card/format_target_check.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>

#include "card/mount_info.h"
#include "card/sysfs_value.h"

namespace {

// The character after the folder must be a slash, so whole path parts are compared: for "/media",
// "/media/card" has one at index 6 and matches, while "/mediacenter" has a "c" there and does not.
bool UnderFolder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// Fills in only the code and the message; the drive and the mounts keep their defaults, so callers
// must not read them from a refusal.
FormatTargetCheck Refuse(FormatCheckCode code, std::string message) {
    FormatTargetCheck check;
    check.code = code;
    check.message = std::move(message);
    return check;
}

}  // namespace

bool IsCardMountPoint(const std::string& mountPoint) {
    // A ".." part could lead out of the folder although the prefix matches: "/media/../home"
    // begins with "/media/" but names "/home".
    if (mountPoint.find("/../") != std::string::npos ||
        (mountPoint.size() >= 3 && mountPoint.compare(mountPoint.size() - 3, 3, "/..") == 0)) {
        return false;
    }
    // "/media" and "/mnt" count as mount points themselves, "/run/media" only through something
    // below it.
    return UnderFolder(mountPoint, "/media") || UnderFolder(mountPoint, "/mnt") ||
           (UnderFolder(mountPoint, "/run/media") && mountPoint != "/run/media");
}

// The order of the tests matters: everything that unmounting cannot cure is refused first, and
// kNeedsUnmount comes last. A caller that gets it knows that only card mounts stand in the way,
// and after unmounting them has to check again.
FormatTargetCheck CheckFormatTarget(const DeviceRoots& roots, const RemovableDrive& confirmed) {
    RemovableDrive now;
    switch (ProbeRemovableDrive(roots, confirmed.name, &now)) {
        case DriveProbe::kAbsent:
        case DriveProbe::kNoMedium:
            return Refuse(FormatCheckCode::kVanished,
                          "The card " + confirmed.devicePath +
                              " is no longer there; insert it again and choose it anew.");
        case DriveProbe::kNotRemovable:
            return Refuse(FormatCheckCode::kNotRemovable,
                          confirmed.devicePath +
                              " is not a removable card, and only removable cards are "
                              "formatted.");
        case DriveProbe::kRemovable:
            break;
    }
    // A device name can pass to another card after a swap, so a match by name alone is not enough.
    if (!now.identity.SameAs(confirmed.identity) || now.devicePath != confirmed.devicePath) {
        return Refuse(
            FormatCheckCode::kChanged,
            now.devicePath + " is no longer the card that was chosen; choose the card again.");
    }
    FormatTargetCheck check;
    check.drive = now;
    // Must come before the mounts are looked at, because an empty list would otherwise pass for a
    // card that is not mounted.
    if (!now.mountsKnown) {
        return Refuse(FormatCheckCode::kInUse,
                      "Cannot tell whether the system uses " + now.devicePath +
                          " (the mount table cannot be read); it is not formatted.");
    }
    // Swap is not a mounted file system, so the test of the mounts below would not notice it.
    if (!now.swapAreas.empty()) {
        return Refuse(FormatCheckCode::kSystemInUse,
                      now.devicePath + " holds the swap area " + now.swapAreas.front() +
                          " of the running system and is not formatted.");
    }
    // One mount outside the card folders refuses the whole device: a drive mounted at both
    // "/media/card" and "/boot" is turned down and nothing on it gets unmounted.
    for (const CardMount& mount : now.mounts) {
        if (!IsCardMountPoint(mount.mountPoint)) {
            return Refuse(FormatCheckCode::kSystemInUse,
                          now.devicePath + " holds the file system mounted at " + mount.mountPoint +
                              ", which the running system uses; it is not "
                              "formatted.");
        }
    }
    // A file system inside a mapped device is mounted from that device, so the card's own mounts
    // need not show the use.
    if (now.hasHolders) {
        return Refuse(FormatCheckCode::kInUse, now.devicePath +
                                                   " is in use by the system (a mapped or combined "
                                                   "device); it is not formatted.");
    }
    // Tested before write access, so that a locked card gets the advice about its switch and not
    // the one about permissions.
    if (now.readOnly) {
        return Refuse(FormatCheckCode::kReadOnly,
                      "The card " + now.devicePath +
                          " is write-protected; slide its lock switch back and try again.");
    }
    if (!now.canWrite) {
        return Refuse(FormatCheckCode::kNoWriteAccess,
                      "You may not write to " + now.devicePath +
                          "; ask for access to the card's device (the \"disk\" group) and try "
                          "again.");
    }
    if (!now.mounts.empty()) {
        check.code = FormatCheckCode::kNeedsUnmount;
        // Handed over so that the caller can unmount exactly these; the message names just the
        // first.
        check.mounts = now.mounts;
        check.message = "The card " + now.devicePath + " is mounted at " +
                        now.mounts.front().mountPoint + "; unmount (eject) it and try again.";
        return check;
    }
    check.code = FormatCheckCode::kOk;
    return check;
}

namespace {

// Also serves as a marker: CheckFormatImage() compares with it to choose its wording.
constexpr const char* kSeveralFileSystems = "several file systems";

// Device and inode number together identify a file whatever path leads to it, so hard links and
// symbolic links to the image are recognised too.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

// stat() follows symbolic links, which is what lets a process's descriptor entries be compared
// with the image. A path that cannot be examined counts as a different file.
bool SameFile(const std::string& path, const FileId& id) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == id.device && info.st_ino == id.inode;
}

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Where the loop device or one of its partitions is mounted; empty when nowhere.
std::string LoopMountPoint(const DeviceRoots& roots, const std::string& name,
                           const std::string& sysBase) {
    uint32_t major = 0;
    uint32_t minor = 0;
    const std::optional<std::string> dev = ReadSmallFile(sysBase + "/dev");
    // When the number is missing or malformed, mounts are still matched by the device's name.
    const bool numbered = dev && ParseSysfsDeviceNumber(*dev, &major, &minor);
    const std::string node = roots.dev + "/" + name;
    // An unreadable table is treated as empty; the loop device is then still reported, just
    // without a mount point.
    const std::optional<std::string> table = ReadSmallFile(roots.mountInfo, 16 << 20);
    for (const MountInfoEntry& entry : ParseMountInfo(table.value_or(std::string()))) {
        // Partitions have device numbers of their own, so they are found by name. For "/dev/loop1"
        // the source "/dev/loop1p2" matches, but "/dev/loop10" does not, as a "p" and at least one
        // more character must follow.
        const bool partition = entry.source.size() > node.size() + 1 &&
                               entry.source.compare(0, node.size() + 1, node + "p") == 0;
        if ((numbered && entry.major == major && entry.minor == minor) || entry.source == node ||
            partition) {
            return entry.mountPoint;
        }
    }
    return std::string();
}

// The first loop device whose backing file is the image, with where it is mounted.
bool FindBackedLoop(const DeviceRoots& roots, const FileId& image, std::string* device,
                    std::string* mountPoint) {
    std::error_code error;
    // The error-code forms do not throw; a folder that cannot be listed ends the loop and the
    // function returns false.
    for (std::filesystem::directory_iterator it(roots.sys + "/block", error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("loop", 0) != 0) {
            continue;
        }
        const std::string base = roots.sys + "/block/" + name;
        const std::optional<std::string> backing = ReadSmallFile(base + "/loop/backing_file");
        if (!backing) {
            continue;  // not bound to a file
        }
        // A deleted backing file is not the image, which still has its name.
        const std::string backingPath = WithoutLineEnd(*backing);
        // Compared by file identity, not by text, because the image may have been given under
        // another path than the one the kernel reports.
        if (!SameFile(backingPath, image)) {
            continue;
        }
        *device = roots.dev + "/" + name;
        *mountPoint = LoopMountPoint(roots, name, base);
        return true;
    }
    return false;
}

// fdinfo's "flags:" line is the open flags in octal.
bool OpenedForWriting(const std::string& fdinfoPath) {
    // For example "flags:" followed by 0100002 gives access bits 2, which is O_RDWR, so the result
    // is true; 0100000 gives 0, O_RDONLY, and false. An entry that is gone, as when the process
    // has just ended, or that cannot be parsed counts as not writing.
    const std::optional<std::string> text = ReadSmallFile(fdinfoPath);
    if (!text) {
        return false;
    }
    const size_t at = text->find("flags:");
    if (at == std::string::npos) {
        return false;
    }
    const char* begin = text->data() + at + 6;
    const char* end = text->data() + text->size();
    // std::from_chars does not skip white space, so the gap after the colon has to be passed by
    // hand.
    while (begin < end && (*begin == ' ' || *begin == '\t')) {
        ++begin;
    }
    unsigned long flags = 0;
    const auto [ptr, parseError] = std::from_chars(begin, end, flags, 8);
    if (parseError != std::errc() || ptr == begin) {
        return false;
    }
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Tells the process folders, which are named by their id, from the other entries beside them.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Another process with the image open for writing: its id and command name.
bool FindWriter(const DeviceRoots& roots, const FileId& image, std::string* pid,
                std::string* command) {
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (std::filesystem::directory_iterator it(roots.processes, error), end; !error && it != end;
         it.increment(error)) {
        const std::string process = it->path().filename().string();
        // This program's own descriptors are left out, since the search is for somebody else's.
        if (!AllDigits(process) || process == self) {
            continue;
        }
        const std::string base = roots.processes + "/" + process;
        std::error_code fdError;  // other users' descriptors are not ours to see
        // Uses its own error code so that a process whose descriptors cannot be listed is skipped
        // without ending the outer search.
        for (std::filesystem::directory_iterator fd(base + "/fd", fdError), fdEnd;
             !fdError && fd != fdEnd; fd.increment(fdError)) {
            const std::string number = fd->path().filename().string();
            // The descriptor number names the matching entry under fdinfo, which is read only once
            // the file is known to be the image.
            if (!SameFile(fd->path().string(), image) ||
                !OpenedForWriting(base + "/fdinfo/" + number)) {
                continue;
            }
            *pid = process;
            *command = WithoutLineEnd(ReadSmallFile(base + "/comm").value_or(std::string()));
            return true;
        }
    }
    return false;
}

}  // namespace

// Empty means that nothing was found to stop the format: the file holds FAT, nothing recognised,
// or could not be probed. Anything else is a libblkid type name, a partition table type followed
// by "partition table", or kSeveralFileSystems.
std::string OtherFormatOf(const std::string& path) {
    blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
    if (probe == nullptr) {
        return std::string();
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(probe, 1);
    // The safe probe returns 0 for one clear result, 1 for none and -2 when several signatures
    // conflict; 1 and -1, an error, leave the format empty.
    const int found = blkid_do_safeprobe(probe);
    std::string format;
    const char* value = nullptr;
    if (found == -2) {
        format = kSeveralFileSystems;
    } else if (found == 0) {
        // The file system type is asked for first, so a partition table is reported only where no
        // type was found.
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value != nullptr) {
            // Any FAT volume is what a camera card holds: formatting it again is the point.
            format = std::string(value) == "vfat" ? std::string() : std::string(value);
        } else if (blkid_probe_lookup_value(probe, "PTTYPE", &value, nullptr) == 0 &&
                   value != nullptr) {
            format = std::string(value) + " partition table";
        }
    }
    // The looked-up value belongs to the probe, so it had to be copied into a string before this
    // call.
    blkid_free_probe(probe);
    return format;
}

// The overwrite flag lifts only the last test, the one for other contents. An image in use by a
// loop device or a writer is refused regardless.
FormatTargetCheck CheckFormatImage(const DeviceRoots& roots, const std::string& path,
                                   bool overwriteOtherFormat) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        // The formatter says what is wrong with it.
        FormatTargetCheck check;
        check.code = FormatCheckCode::kOk;
        return check;
    }
    const FileId image{info.st_dev, info.st_ino};
    std::string device;
    std::string mountPoint;
    // The loop device comes before the search for writers because the kernel, not a process, may
    // hold the file; its refusal can also name the device to detach.
    if (FindBackedLoop(roots, image, &device, &mountPoint)) {
        return Refuse(FormatCheckCode::kBacksLoopDevice,
                      mountPoint.empty()
                          ? path + " backs the loop device " + device + "; detach it (losetup -d " +
                                device + ") before formatting the image."
                          : path + " backs the loop device " + device + ", mounted at " +
                                mountPoint +
                                "; unmount it and detach the loop device before formatting the "
                                "image.");
    }
    std::string pid;
    std::string command;
    if (FindWriter(roots, image, &pid, &command)) {
        return Refuse(FormatCheckCode::kOpenForWriting,
                      path + " is open for writing by process " + pid +
                          (command.empty() ? std::string() : " (" + command + ")") +
                          "; close it before formatting the image.");
    }
    FormatTargetCheck check;
    check.code = FormatCheckCode::kOk;
    if (!overwriteOtherFormat) {
        const std::string format = OtherFormatOf(path);
        if (!format.empty()) {
            // Chooses the wording from the text itself: "gpt partition table" becomes "a gpt
            // partition table", "ext4" becomes "a file system of type ext4".
            const bool table = format.find("partition table") != std::string::npos;
            const std::string what = table ? "a " + format
                                     : format == kSeveralFileSystems
                                         ? "signatures of " + format
                                         : "a file system of type " + format;
            check = Refuse(FormatCheckCode::kOtherFileSystem,
                           path + " already holds " + what +
                               ", not a FAT volume; formatting would destroy it.");
            // Set after Refuse(), whose new result has replaced the whole check.
            check.foundFormat = format;
        }
    }
    return check;
}
