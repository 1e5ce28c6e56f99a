#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the device tree is read from. Tests point these at a fake tree in a temporary folder,
// where plain files stand in for device nodes (blockNodesOnly off).
struct DeviceRoots {
    std::string sys = "/sys";  // <sys>/block/<name>/{removable,size,ro,dev,holders,...}
    std::string dev = "/dev";  // <dev>/<name> and <dev>/disk/by-label
    std::string mountInfo = "/proc/self/mountinfo";
    std::string swaps = "/proc/swaps";
    std::string processes = "/proc";  // <processes>/<pid>/{fd,fdinfo,comm}
    bool blockNodesOnly = true;
};

// What a device node was when the user chose it: a block device by its device number, a
// stand-in file by its file system and inode; and its size. Formatting refuses a target that
// is no longer the same.
struct DeviceIdentity {
    bool blockDevice = false;
    uint64_t device = 0;  // st_rdev of a block device, st_dev of a file
    uint64_t inode = 0;   // files only
    uint64_t sizeBytes = 0;
    // The kernel counts every medium a block device sees; 0 where it does not tell.
    uint64_t diskSequence = 0;

    // The same device with the same medium; a sequence number known to only one side does
    // not count.
    bool SameAs(const DeviceIdentity& other) const;
};

// A file system of the card (or of one of its partitions) that is mounted somewhere.
struct CardMount {
    std::string partition;  // the kernel name, "sdb1" (or "sdb" for an unpartitioned card)
    std::string mountPoint;
    std::string fsType;
};

struct RemovableDrive {
    std::string name;        // kernel name, "sdb" or "mmcblk0"
    std::string devicePath;  // "/dev/sdb"
    uint64_t sizeBytes = 0;
    uint32_t logicalBlockSize = 512;
    std::string label;  // of the first labelled file system, may be empty
    std::vector<std::string> partitions;
    std::vector<CardMount> mounts;
    std::vector<std::string> swapAreas;  // active swap on the card or its partitions
    bool mountsKnown = false;            // the mount and swap tables could be read
    bool readOnly = false;               // write-protect switch or read-only medium
    bool hasHolders = false;             // used by device mapper, RAID or the like
    bool canWrite = false;               // the user may open the node for writing
    DeviceIdentity identity;
    std::string displayText;  // "/dev/sdb  31.9 GB  \"CARD\"  /media/user/CARD"
};

// The largest number of drives listed, as many as there were drive letters.
inline constexpr size_t kMaxRemovableDrives = 26;

// The removable block devices that hold a medium, ordered by name (shorter names first, so
// sdb, sdc ... sdz, sdaa, as the kernel hands the names out). Removable means the kernel's
// removable flag, or an SD card in an MMC slot (whose flag is not set); CD and DVD drives
// are never listed. A reader without a card (size 0, or a node that reports no medium) is
// left out; a card the user may not open is listed, so that formatting can say why it
// cannot go on.
std::vector<RemovableDrive> ListRemovableDrives(const DeviceRoots& roots = DeviceRoots());

// Whether the whole-disk device `name` is a removable one at all (regardless of a medium).
enum class DriveProbe { kRemovable, kNotRemovable, kNoMedium, kAbsent };
// Looks at one device as the list does; fills `drive` when the answer is kRemovable.
DriveProbe ProbeRemovableDrive(const DeviceRoots& roots, const std::string& name,
                               RemovableDrive* drive);

// The kernel name of a device path under roots.dev ("/dev/sdb" -> "sdb"); empty when the path
// is not a direct child of that folder.
std::string DeviceNameOf(const DeviceRoots& roots, const std::string& devicePath);

// "31.9 GB", "512 MB": decimal units, as cards are sold.
std::string FormatCardSize(uint64_t bytes);
