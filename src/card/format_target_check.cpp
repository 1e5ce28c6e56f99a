#include "card/format_target_check.h"

namespace {

bool UnderFolder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

FormatTargetCheck Refuse(FormatCheckCode code, std::string message) {
    FormatTargetCheck check;
    check.code = code;
    check.message = std::move(message);
    return check;
}

}  // namespace

bool IsCardMountPoint(const std::string& mountPoint) {
    if (mountPoint.find("/../") != std::string::npos ||
        (mountPoint.size() >= 3 && mountPoint.compare(mountPoint.size() - 3, 3, "/..") == 0)) {
        return false;
    }
    return UnderFolder(mountPoint, "/media") || UnderFolder(mountPoint, "/mnt") ||
           (UnderFolder(mountPoint, "/run/media") && mountPoint != "/run/media");
}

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
    if (!now.identity.SameAs(confirmed.identity) || now.devicePath != confirmed.devicePath) {
        return Refuse(
            FormatCheckCode::kChanged,
            now.devicePath + " is no longer the card that was chosen; choose the card again.");
    }
    FormatTargetCheck check;
    check.drive = now;
    if (!now.mountsKnown) {
        return Refuse(FormatCheckCode::kInUse,
                      "Cannot tell whether the system uses " + now.devicePath +
                          " (the mount table cannot be read); it is not formatted.");
    }
    if (!now.swapAreas.empty()) {
        return Refuse(FormatCheckCode::kSystemInUse,
                      now.devicePath + " holds the swap area " + now.swapAreas.front() +
                          " of the running system and is not formatted.");
    }
    for (const CardMount& mount : now.mounts) {
        if (!IsCardMountPoint(mount.mountPoint)) {
            return Refuse(FormatCheckCode::kSystemInUse,
                          now.devicePath + " holds the file system mounted at " + mount.mountPoint +
                              ", which the running system uses; it is not "
                              "formatted.");
        }
    }
    if (now.hasHolders) {
        return Refuse(FormatCheckCode::kInUse, now.devicePath +
                                                   " is in use by the system (a mapped or combined "
                                                   "device); it is not formatted.");
    }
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
        check.mounts = now.mounts;
        check.message = "The card " + now.devicePath + " is mounted at " +
                        now.mounts.front().mountPoint + "; unmount (eject) it and try again.";
        return check;
    }
    check.code = FormatCheckCode::kOk;
    return check;
}
