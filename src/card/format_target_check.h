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
};

struct FormatTargetCheck {
    FormatCheckCode code = FormatCheckCode::kVanished;
    std::string message;            // one sentence for the user; empty for kOk
    RemovableDrive drive;           // the device as it is now (valid unless vanished)
    std::vector<CardMount> mounts;  // for kNeedsUnmount: what to unmount
};

// Whether a mount point is where desktops and users mount removable media (/media,
// /run/media, /mnt and below); anything else on the card means the system uses it.
bool IsCardMountPoint(const std::string& mountPoint);

// Looks at the device again, now, and compares it with what the user confirmed.
FormatTargetCheck CheckFormatTarget(const DeviceRoots& roots, const RemovableDrive& confirmed);
