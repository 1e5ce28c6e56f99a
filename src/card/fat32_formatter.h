#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "card/fat32_layout.h"
#include "card/removable_drive.h"

// Writes an empty FAT32 volume over a whole card (block device) or image file, without a
// partition table, as cameras and desktops format removable media. Full format: the whole
// volume is cleared first, so no old data survives; block devices are zeroed (the kernel's
// zero-out where the device offers it, written zeros otherwise), image files get their
// blocks deallocated, which reads back as zeros and keeps a sparse image sparse.

enum class FatFormatCode {
    kOk = 0,
    kCannotOpen = -1,  // missing, no access, or held by someone else (O_EXCL)
    kNotTarget = -2,   // neither a block device nor a regular file
    kChanged = -3,     // not the device that was confirmed
    kLayout = -4,      // too small, too large or an unusual sector size
    kIoError = -5,
    kCancelled = -6,  // the progress callback asked to stop
};

enum class FatClearMethod { kNone, kPunchHoles, kZeroOut, kWriteZeros };

struct FatFormatOptions {
    uint32_t maxClusterBytes = 32768;
    // Write zeros even where the target could deallocate or zero-out by itself (measures and
    // tests the path that block devices without zero-out take).
    bool writeZeros = false;
    uint32_t volumeId = 0;  // 0: made from the current time
    // Sector size of an image file (a card's comes from the device): 512, 1024, 2048 or 4096,
    // for images of cards with larger sectors.
    uint32_t imageSectorBytes = 512;
    // When set, the target must still be this device, else nothing is written.
    std::optional<DeviceIdentity> expected;
};

struct FatFormatResult {
    FatFormatCode code = FatFormatCode::kCannotOpen;
    std::string message;   // one sentence; empty on success
    bool started = false;  // the target was opened: the done callback has been called
    Fat32Layout layout;
    uint32_t volumeId = 0;
    FatClearMethod clearMethod = FatClearMethod::kNone;
};

// Percentages 0..100, each greater than the one before, the last (100) after everything has
// reached the device. Returning false stops the format (it then fails).
using FatFormatProgress = std::function<bool(int percent)>;
// Called once with the outcome when the target could be opened (result.started).
using FatFormatDone = std::function<void(bool success)>;

FatFormatResult FormatFat32(const std::string& path, const FatFormatOptions& options,
                            const FatFormatProgress& progress, const FatFormatDone& done);
