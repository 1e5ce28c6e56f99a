#pragma once

#include <string>
#include <vector>

#include "card/removable_drive.h"

// Formatting destroys everything on the device, so it goes ahead only on a device that is
// still the removable card the user confirmed, that the running system does not use, and
// that the user may write.
enum class FormatCheckCode {
    kOk = 0,
    kNeedsUnmount = 1,  // only the card's own file systems are mounted; unmount them first
    kVanished = -1,
    kNotRemovable = -2,
    kChanged = -3,      // another card (or another device) under the same name
    kSystemInUse = -4,  // a file system or swap of the running system lives on it
    kInUse = -5,        // device mapper, RAID or the like hold it
    kReadOnly = -6,
    kNoWriteAccess = -7,
    // Image files:
    kBacksLoopDevice = -8,   // a loop device reads and writes through it
    kOpenForWriting = -9,    // another process may write to it at any moment
    kOtherFileSystem = -10,  // it holds a file system (or partition table) of another kind
};

struct FormatTargetCheck {
    FormatCheckCode code = FormatCheckCode::kVanished;
    std::string message;            // one sentence for the user; empty for kOk
    RemovableDrive drive;           // the device as it is now (valid unless vanished)
    std::vector<CardMount> mounts;  // for kNeedsUnmount: what to unmount
    std::string foundFormat;        // for kOtherFileSystem: "ext4", "dos partition table", ...
};

// Whether a mount point is where desktops and users mount removable media (/media,
// /run/media, /mnt and below); anything else on the card means the system uses it.
bool IsCardMountPoint(const std::string& mountPoint);

// Looks at the device again, now, and compares it with what the user confirmed.
FormatTargetCheck CheckFormatTarget(const DeviceRoots& roots, const RemovableDrive& confirmed);

// Looks at an image file before it is formatted: refused while a loop device is backed by it
// or another process has it open for writing (both would go on writing into the new volume,
// or have their own data destroyed under them), and, unless `overwriteOtherFormat`, when it
// holds a file system that is not FAT or a partition table, as mkfs tools refuse to overwrite
// one without being told. Other users' processes cannot be seen without privileges; a
// process of the user's own always can.
FormatTargetCheck CheckFormatImage(const DeviceRoots& roots, const std::string& path,
                                   bool overwriteOtherFormat);

// What libblkid recognises at the start of an image: "ext4", "swap", "dos partition table",
// "several file systems"; empty for nothing or a FAT file system of any size.
std::string OtherFormatOf(const std::string& path);
