/*
 * Finds mounted cards that carry the camera's folders, names them, and tells which mounts are new
 * between two mount tables. Drives come from ListRemovableDrives and are kept if one of their
 * mounts passes HoldsCameraFolders. Failed file system calls throw nothing here: a folder that
 * cannot be examined counts as absent.
 */
#include "import_window/camera_cards.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "card/mount_info.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using MountIdentity = std::tuple<uint32_t, uint32_t, std::string, std::string>;

MountIdentity IdentityOf(const MountInfoEntry& entry) {
    return {entry.major, entry.minor, entry.source, entry.mountPoint};
}

}  // namespace

std::string CardKey(const DeviceRoots& roots, const CameraCard& card) {
    std::error_code error;
    // If the folder cannot be opened, error is set, the loop is skipped and the label and size
    // name the card.
    for (std::filesystem::directory_iterator it(roots.dev + "/disk/by-uuid", error), end;
         !error && it != end; it.increment(error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), linkError);
        // The links point at device nodes, so a target such as ../../sdb1 is compared by its last
        // part, sdb1.
        if (!linkError && target.filename() == card.partition) {
            return "uuid:" + it->path().filename().string();
        }
    }
    return "card:" + card.drive.label + ":" + std::to_string(card.drive.sizeBytes);
}

bool HoldsCameraFolders(const std::string& folder) {
    for (const char* name : {"SETUP", "RECORD"}) {
        if (IsFolder(folder + "/" + name)) {
            return true;
        }
    }
    return false;
}

std::vector<CameraCard> FindCameraCards(const DeviceRoots& roots) {
    std::vector<CameraCard> cards;
    for (RemovableDrive& drive : ListRemovableDrives(roots)) {
        const auto mount =
            std::find_if(drive.mounts.begin(), drive.mounts.end(),
                         [](const CardMount& m) { return HoldsCameraFolders(m.mountPoint); });
        if (mount != drive.mounts.end()) {
            CameraCard card;
            card.partition = mount->partition;
            card.mountPoint = mount->mountPoint;
            // Moved last, because mount points into drive.mounts and its strings are still needed
            // above.
            card.drive = std::move(drive);
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

std::vector<std::string> AddedMountPoints(std::string_view before, std::string_view after) {
    std::set<MountIdentity> known;
    for (const MountInfoEntry& entry : ParseMountInfo(before)) {
        known.insert(IdentityOf(entry));
    }
    std::vector<std::string> added;
    for (const MountInfoEntry& entry : ParseMountInfo(after)) {
        // Inserting while testing also reports a mount listed twice in the later table just once.
        if (known.insert(IdentityOf(entry)).second) {
            added.push_back(entry.mountPoint);
        }
    }
    return added;
}
