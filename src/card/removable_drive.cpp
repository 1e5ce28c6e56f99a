/*
 * Finds removable drives in the sysfs and device folders that DeviceRoots names, and describes
 * each as a RemovableDrive. ListRemovableDrives sorts the names and hands them one by one to
 * ProbeRemovableDrive, which rules a device out by name, kind, size and node before it gathers
 * partitions, mounts, swap and label. The order counts: partitions must be known before the mount
 * and swap tables are matched against them, and the display text is put together last from the
 * finished fields. Nothing is cached, so a second probe shows the device as it is then.
 */
#include "card/removable_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "card/fat_volume_label.h"
#include "card/mount_info.h"
#include "card/sysfs_value.h"

namespace {

namespace fs = std::filesystem;

// Mount tables of hosts with many containers run to megabytes; they are read whole or not at all.
constexpr size_t kTableLimit = 64u << 20;

struct Partition {
    std::string name;
    uint32_t major = 0;
    uint32_t minor = 0;
};

// Length decides before spelling, so "sdb2" comes before "sdb10"; plain string order would put
// "sdb10" first.
bool ShorterNameFirst(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

// An unreadable attribute gives nullopt, and the caller chooses the fallback: 0 sectors for a
// size, 512 for a block size, 0 for a flag.
std::optional<uint64_t> ReadUnsigned(const std::string& path) {
    const std::optional<std::string> text = ReadSmallFile(path, 64);
    if (!text) {
        return std::nullopt;
    }
    return ParseSysfsUnsigned(*text);
}

bool ReadDeviceNumber(const std::string& path, uint32_t* major, uint32_t* minor) {
    const std::optional<std::string> text = ReadSmallFile(path, 64);
    return text && ParseSysfsDeviceNumber(*text, major, minor);
}

// Sysfs ends its values with a newline; "SD\n" would not equal "SD" without this.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The name becomes a single component of paths under the sys and dev folders; "..", or anything
// with a slash, would lead to another folder.
bool IsSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool IsRemovableKind(const std::string& base, const std::string& name) {
    if (name.rfind("sr", 0) == 0) {
        return false;  // optical drives carry the removable flag too
    }
    if (ReadUnsigned(base + "/removable").value_or(0) == 1) {
        return true;
    }
    // The MMC driver leaves the flag off for SD cards; built-in eMMC storage says "MMC".
    if (name.rfind("mmcblk", 0) == 0) {
        const std::optional<std::string> type = ReadSmallFile(base + "/device/type", 64);
        return type && Trimmed(*type) == "SD";
    }
    return false;
}

// A folder that is missing or cannot be opened counts as having no entries.
bool HasEntries(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    return !error && it != fs::directory_iterator();
}

std::vector<Partition> ListPartitions(const std::string& base, const std::string& name) {
    std::vector<Partition> partitions;
    std::error_code error;
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        // The folder of "sdb" also holds entries such as "queue" and "holders". Only names that
        // extend the disk's own, like "sdb1", go on to the test for a "partition" file.
        if (entry.size() <= name.size() || entry.compare(0, name.size(), name) != 0) {
            continue;
        }
        const std::string folder = base + "/" + entry;
        std::error_code ignored;
        if (!fs::exists(folder + "/partition", ignored)) {
            continue;
        }
        Partition partition;
        partition.name = entry;
        ReadDeviceNumber(folder + "/dev", &partition.major, &partition.minor);
        partitions.push_back(partition);
    }
    // Directory order is arbitrary. Sorting makes the first element the lowest partition, which
    // the label lookup in ProbeRemovableDrive relies on.
    std::sort(partitions.begin(), partitions.end(), [](const Partition& a, const Partition& b) {
        return ShorterNameFirst(a.name, b.name);
    });
    return partitions;
}

std::string PrintableLabel(const std::string& label) {
    std::string out;
    for (char c : label) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative, so below
        // 0x20, and every UTF-8 letter outside ASCII would turn into question marks.
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
    return out;
}

std::string LabelFromLinks(const DeviceRoots& roots, const std::vector<std::string>& names) {
    std::error_code error;
    std::vector<std::pair<std::string, std::string>> links;  // (target name, label)
    for (fs::directory_iterator it(roots.dev + "/disk/by-label", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (linkError) {
            continue;
        }
        // Only the last component of the link target is kept, so "../../sdb1" is stored as "sdb1"
        // and can be compared with kernel names.
        links.emplace_back(target.filename().string(), it->path().filename().string());
    }
    // The names are the outer loop, so their order decides which label wins, not the order in
    // which the folder lists its links.
    for (const std::string& name : names) {
        for (const auto& [target, label] : links) {
            if (target == name) {
                return PrintableLabel(DecodeUdevName(label));
            }
        }
    }
    return std::string();
}

std::string LabelFromBootSector(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    uint8_t sector[512];
    const ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    ::close(fd);
    // A failed or short read leaves part of the buffer unset, so it yields no label instead of
    // being parsed.
    if (got != static_cast<ssize_t>(sizeof sector)) {
        return std::string();
    }
    return ReadFatVolumeLabel(sector, sizeof sector);
}

std::string DisplayText(const RemovableDrive& drive) {
    std::string text = drive.devicePath + "  " + FormatCardSize(drive.sizeBytes);
    if (!drive.label.empty()) {
        text += "  \"" + drive.label + "\"";
    }
    for (const CardMount& mount : drive.mounts) {
        text += "  " + PrintableLabel(mount.mountPoint);  // a mount point may hold a newline
    }
    return text;
}

}  // namespace

bool DeviceIdentity::SameAs(const DeviceIdentity& other) const {
    // Block devices carry inode 0 on both sides, so for them the device number, size and sequence
    // decide.
    if (blockDevice != other.blockDevice || device != other.device || inode != other.inode ||
        sizeBytes != other.sizeBytes) {
        return false;
    }
    // Sequences 7 and 8 mean the medium was swapped; 0 and 8 still match, because 0 means unknown.
    return diskSequence == 0 || other.diskSequence == 0 || diskSequence == other.diskSequence;
}

std::string FormatCardSize(uint64_t bytes) {
    char text[32];
    if (bytes >= 1000ull * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    } else {
        std::snprintf(text, sizeof text, "%llu MB",
                      static_cast<unsigned long long>(bytes / (1000ull * 1000)));
    }
    return text;
}

std::string DeviceNameOf(const DeviceRoots& roots, const std::string& devicePath) {
    const std::string prefix = roots.dev + "/";
    if (devicePath.size() <= prefix.size() || devicePath.compare(0, prefix.size(), prefix) != 0) {
        return std::string();
    }
    std::string name = devicePath.substr(prefix.size());
    // "/dev/disk/by-label/CARD" leaves "disk/by-label/CARD", which the slash rules out.
    return IsSafeName(name) ? name : std::string();
}

// The answer comes from the first check that fails. *drive is written only for kRemovable, and may
// be null when the caller wants just the answer.
DriveProbe ProbeRemovableDrive(const DeviceRoots& roots, const std::string& name,
                               RemovableDrive* drive) {
    if (!IsSafeName(name)) {
        return DriveProbe::kAbsent;
    }
    const std::string base = roots.sys + "/block/" + name;
    std::error_code error;
    if (!fs::is_directory(base, error)) {
        return DriveProbe::kAbsent;
    }
    if (!IsRemovableKind(base, name)) {
        return DriveProbe::kNotRemovable;
    }
    // A size that cannot be read is treated like size 0, as a reader without a medium.
    const uint64_t sectors = ReadUnsigned(base + "/size").value_or(0);
    if (sectors == 0) {
        return DriveProbe::kNoMedium;
    }
    uint32_t major = 0;
    uint32_t minor = 0;
    ReadDeviceNumber(base + "/dev", &major, &minor);

    RemovableDrive found;
    found.name = name;
    found.devicePath = roots.dev + "/" + name;
    found.sizeBytes = sectors * 512;  // sysfs counts 512-byte units whatever the sector size

    // A reader with no card answers the open with "no medium"; a card the user may not open
    // is there all the same (its size is known), so it stays listed.
    struct stat info {};
    const int fd = ::open(found.devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int statResult = ::fstat(fd, &info);
        ::close(fd);
        if (statResult != 0) {
            return DriveProbe::kNoMedium;
        }
    } else if (errno == EACCES || errno == EPERM) {
        // stat needs no permission on the node itself, so the identity can be filled in even when
        // the open was refused.
        if (::stat(found.devicePath.c_str(), &info) != 0) {
            return DriveProbe::kAbsent;
        }
    } else if (errno == ENOENT) {
        return DriveProbe::kAbsent;
    } else {
        return DriveProbe::kNoMedium;
    }
    if (S_ISBLK(info.st_mode)) {
        if (info.st_rdev != makedev(major, minor)) {
            return DriveProbe::kAbsent;  // the node is some other device
        }
        // The values follow the field order of DeviceIdentity; four of them share one type, so
        // reordering that struct would mix them up here without a compile error.
        found.identity = {true, static_cast<uint64_t>(info.st_rdev), 0, found.sizeBytes,
                          ReadUnsigned(base + "/diskseq").value_or(0)};
    } else if (!roots.blockNodesOnly && S_ISREG(info.st_mode)) {
        found.identity = {false, static_cast<uint64_t>(info.st_dev),
                          static_cast<uint64_t>(info.st_ino), found.sizeBytes, 0};
    } else {
        return DriveProbe::kAbsent;
    }

    const uint64_t blockSize = ReadUnsigned(base + "/queue/logical_block_size").value_or(512);
    // 4096 is kept, while 0 or 8192 falls back to 512; the range check also keeps the narrowing
    // cast from losing bits.
    found.logicalBlockSize =
        blockSize >= 512 && blockSize <= 4096 ? static_cast<uint32_t>(blockSize) : 512;
    found.readOnly = ReadUnsigned(base + "/ro").value_or(0) == 1;
    found.hasHolders = HasEntries(base + "/holders");
    // access tests the real user's rights without opening the node for writing.
    found.canWrite = ::access(found.devicePath.c_str(), W_OK) == 0;

    const std::vector<Partition> partitions = ListPartitions(base, name);
    std::vector<std::string> names;
    for (const Partition& partition : partitions) {
        found.partitions.push_back(partition.name);
        names.push_back(partition.name);
        found.hasHolders = found.hasHolders || HasEntries(base + "/" + partition.name + "/holders");
    }
    // The whole disk comes last, so a partition's label is preferred, yet a card formatted without
    // partitions is still matched.
    names.push_back(name);

    const std::optional<std::string> mountText = ReadSmallFile(roots.mountInfo, kTableLimit);
    const std::optional<std::string> swapText = ReadSmallFile(roots.swaps, kTableLimit);
    // An unreadable table is parsed below as empty text. Empty mounts and swapAreas therefore mean
    // "none" only while this flag is true.
    found.mountsKnown = mountText.has_value() && swapText.has_value();
    for (const MountInfoEntry& entry : ParseMountInfo(mountText.value_or(std::string()))) {
        // One owner per table line: a mount that matches both by device number and by source is
        // recorded once.
        std::string owner;
        if (entry.major == major && entry.minor == minor) {
            owner = name;
        }
        for (const Partition& partition : partitions) {
            if (entry.major == partition.major && entry.minor == partition.minor) {
                owner = partition.name;
            }
        }
        // Some file systems (btrfs) mount with an anonymous device number; their source
        // still names the node.
        for (const std::string& candidate : names) {
            if (entry.source == roots.dev + "/" + candidate) {
                owner = candidate;
            }
        }
        if (!owner.empty()) {
            found.mounts.push_back({owner, entry.mountPoint, entry.fsType});
        }
    }
    for (const std::string& swap : ParseSwaps(swapText.value_or(std::string()))) {
        for (const std::string& candidate : names) {
            if (swap == roots.dev + "/" + candidate) {
                found.swapAreas.push_back(swap);
            }
        }
    }

    found.label = LabelFromLinks(roots, names);
    // The boot sector is read only when no link gave a label, and on a partitioned card only that
    // of the first partition.
    if (found.label.empty()) {
        found.label = LabelFromBootSector(
            partitions.empty() ? found.devicePath : roots.dev + "/" + partitions.front().name);
    }
    found.displayText = DisplayText(found);
    if (drive != nullptr) {
        *drive = std::move(found);
    }
    return DriveProbe::kRemovable;
}

std::vector<RemovableDrive> ListRemovableDrives(const DeviceRoots& roots) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(roots.sys + "/block", error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), ShorterNameFirst);
    std::vector<RemovableDrive> drives;
    for (const std::string& name : names) {
        RemovableDrive drive;
        if (ProbeRemovableDrive(roots, name, &drive) == DriveProbe::kRemovable) {
            drives.push_back(std::move(drive));
            // The limit counts drives accepted, not names probed, so fixed disks take up no
            // places.
            if (drives.size() == kMaxRemovableDrives) {
                break;
            }
        }
    }
    return drives;
}
