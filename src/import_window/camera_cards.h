#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "card/removable_drive.h"

// A removable card that holds the camera's folders, mounted where its recordings can be read.
struct CameraCard {
    RemovableDrive drive;
    std::string partition;  // the kernel name of the file system mounted ("sdb1")
    std::string mountPoint;
};

// Names the card across insertions: its file system's UUID where udev names one (a link in
// <dev>/disk/by-uuid), else its label and size. A card offered once is not offered again
// while the viewer runs.
std::string CardKey(const DeviceRoots& roots, const CameraCard& card);

// Whether `folder` holds the folders the camera writes: its settings folder "SETUP" or its
// recordings folder "RECORD".
bool HoldsCameraFolders(const std::string& folder);

// The removable drives whose mounted file system holds the camera's folders, in the drive
// list's order, each with the first such mount of its file systems.
std::vector<CameraCard> FindCameraCards(const DeviceRoots& roots);

// The mount points of a mountinfo text `after` that `before` did not have (by device, source
// and place), in the order of `after`. Lines that do not read are passed over.
std::vector<std::string> AddedMountPoints(std::string_view before, std::string_view after);
