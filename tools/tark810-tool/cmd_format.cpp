/*
 * Writes an empty FAT32 volume on a removable card or an image file, or lists the removable cards
 * as JSON. Run reads the options, insists on --yes, creates the image if --size asks for one, and
 * then looks at what the target is: a block device goes through CheckBlockDevice, a regular file
 * through CheckFormatImage, and anything else is refused. Only a target that passed its check
 * reaches FormatFat32. Progress goes to standard error, so standard output carries just the JSON
 * with the resulting layout.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card/fat32_formatter.h"
#include "card/format_target_check.h"
#include "card/removable_drive.h"
#include "json_writer.h"
#include "tool_command.h"

namespace {

// There is no default label, so a compiler can warn about an enumerator that is not handled.
// kNone, like a value outside the enumeration, ends at the final return.
const char* ClearMethodName(FatClearMethod method) {
    switch (method) {
        case FatClearMethod::kPunchHoles:
            return "punch-holes";
        case FatClearMethod::kZeroOut:
            return "zero-out";
        case FatClearMethod::kWriteZeros:
            return "write-zeros";
        case FatClearMethod::kNone:
            break;
    }
    return "none";
}

// Reads digits with an optional K, M or G in powers of 1024: "4G" gives 4 * 1073741824 =
// 4294967296. Signs, spaces, lower-case units and "GB" are refused, and the output is written only
// on success.
bool ParseSize(const std::string& text, uint64_t* bytes) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr == text.data()) {
        return false;
    }
    uint64_t unit = 1;
    // Whatever follows the digits has to be exactly one known unit or nothing.
    const std::string suffix(ptr, end);
    if (suffix == "K") {
        unit = 1ull << 10;
    } else if (suffix == "M") {
        unit = 1ull << 20;
    } else if (suffix == "G") {
        unit = 1ull << 30;
    } else if (!suffix.empty()) {
        return false;
    }
    // Dividing the limit avoids the overflow that multiplying first would cause. With G the
    // largest accepted value is 17179869183.
    if (value > UINT64_MAX / unit) {
        return false;
    }
    *bytes = value * unit;
    return true;
}

// A new sparse image; an existing file is never replaced.
bool CreateImage(const std::string& path, uint64_t bytes, std::string* message) {
    // O_CREAT with O_EXCL tests for the name and creates the file in one step, so no other process
    // can slip a file in between. An existing device or symbolic link fails with EEXIST too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *message = errno == EEXIST ? path + " already exists; --size only makes a new image."
                                   : "Cannot create " + path + ": " + std::strerror(errno) + ".";
        return false;
    }
    // Extending the empty file sets its length without writing data, which makes the image sparse
    // where the file system allows it.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    // Saved at once because close and unlink may change errno before the message is built.
    const int error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        *message = "Cannot size " + path + ": " + std::strerror(error) + ".";
    }
    return ok;
}

// A card's device gets every check the viewer makes; the tool does not unmount anything.
bool CheckBlockDevice(const std::string& target, DeviceIdentity* identity, std::string* message) {
    // Follows symbolic links first, so a link to a card's device is judged by the device behind
    // it. The identity is written only after both the probe and the format check have passed.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr) {
        *message = "Cannot resolve " + target + ": " + std::strerror(errno) + ".";
        return false;
    }
    const DeviceRoots roots;
    const std::string name = DeviceNameOf(roots, resolved);
    RemovableDrive drive;
    // A path with no device name is treated as absent without a probe, and so ends in the "not a
    // whole removable card" message.
    const DriveProbe probe =
        name.empty() ? DriveProbe::kAbsent : ProbeRemovableDrive(roots, name, &drive);
    if (probe != DriveProbe::kRemovable) {
        *message = probe == DriveProbe::kNotRemovable
                       ? std::string(resolved) +
                             " is not a removable card; only removable cards "
                             "are formatted."
                   : probe == DriveProbe::kNoMedium
                       ? std::string(resolved) + " holds no card."
                       : std::string(resolved) +
                             " is not a whole removable card (give the card's "
                             "device, not a partition).";
        return false;
    }
    const FormatTargetCheck check = CheckFormatTarget(roots, drive);
    if (check.code != FormatCheckCode::kOk) {
        *message = check.message;
        return false;
    }
    *identity = check.drive.identity;
    return true;
}

// The cards the viewer would offer, with what tells them apart.
int ListDrives() {
    // With no card present this prints an empty array and still returns 0. A card that is not
    // mounted has an empty mount_points list.
    JsonWriter json;
    json.BeginArray();
    for (const RemovableDrive& drive : ListRemovableDrives()) {
        json.BeginObject();
        json.Key("device").String(drive.devicePath);
        json.Key("size_bytes").Uint(drive.sizeBytes);
        json.Key("label").String(drive.label);
        json.Key("mount_points").BeginArray();
        for (const CardMount& mount : drive.mounts) {
            json.String(mount.mountPoint);
        }
        json.EndArray();
        json.Key("text").String(drive.displayText);
        json.EndObject();
    }
    json.EndArray();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

constexpr const char* kUsage =
    "usage: format TARGET --yes [--force] [--size BYTES] [--write-zeros] [--sector-size BYTES] | "
    "--list";

int Run(const std::vector<std::string>& args) {
    // The listing is recognised only as the sole argument. Next to others, "--list" falls through
    // the loop below to the usage text.
    if (args.size() == 1 && args[0] == "--list") {
        return ListDrives();
    }
    std::string target;
    bool yes = false;
    bool force = false;
    bool writeZeros = false;
    uint64_t newSize = 0;
    uint32_t sectorBytes = 512;
    // An option that lacks its value fails the index test in its condition and ends at the usage
    // text, as does a second target.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--yes") {
            yes = true;
        } else if (args[i] == "--force") {
            force = true;
        } else if (args[i] == "--write-zeros") {
            writeZeros = true;
        } else if (args[i] == "--sector-size" && i + 1 < args.size()) {
            uint64_t bytes = 0;
            // The upper bound also makes the narrowing to 32 bits below exact.
            if (!ParseSize(args[++i], &bytes) || bytes > 4096) {
                return ToolError("--sector-size takes 512, 1024, 2048 or 4096.");
            }
            sectorBytes = static_cast<uint32_t>(bytes);
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!ParseSize(args[++i], &newSize) || newSize == 0) {
                return ToolError("--size takes a byte count, optionally with K, M or G.");
            }
        } else if (target.empty() && !args[i].empty() && args[i][0] != '-') {
            target = args[i];
        } else {
            return ToolError(kUsage);
        }
    }
    if (target.empty()) {
        return ToolError(kUsage);
    }
    // Comes before CreateImage, so a call without --yes leaves no new file behind.
    if (!yes) {
        return ToolError("formatting erases everything on " + target + "; add --yes to go ahead.");
    }
    std::string message;
    // Zero means --size was not given, because the parser refuses an explicit 0. The image has to
    // exist before the stat below, which then sees it as a regular file.
    if (newSize != 0 && !CreateImage(target, newSize, &message)) {
        return ToolError(message);
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return ToolError("Cannot find " + target + ": " + std::strerror(errno) + ".");
    }
    FatFormatOptions options;
    options.writeZeros = writeZeros;
    options.imageSectorBytes = sectorBytes;
    if (S_ISBLK(info.st_mode)) {
        DeviceIdentity identity;
        if (!CheckBlockDevice(target, &identity, &message)) {
            return ToolError(message);
        }
        // A device path does not say which card is behind it, so the identity found by the check
        // goes to the formatter along with the path.
        options.expected = identity;
    } else if (!S_ISREG(info.st_mode)) {
        return ToolError(target + " is neither a card's device nor an image file.");
    } else {
        // This branch alone receives the force flag; --force changes nothing in the checks of a
        // card's device.
        const FormatTargetCheck check = CheckFormatImage(DeviceRoots(), target, force);
        // Kept apart from the other refusals because it is the one for which --force is suggested.
        if (check.code == FormatCheckCode::kOtherFileSystem) {
            return ToolError(check.message + " Add --force to format it all the same.");
        }
        if (check.code != FormatCheckCode::kOk) {
            return ToolError(check.message);
        }
    }

    const FatFormatResult result = FormatFat32(
        target, options,
        [](int percent) {
            std::fprintf(stderr, "format: %d%%\n", percent);
            return true;
        },
        nullptr);
    if (result.code != FatFormatCode::kOk) {
        // Tests for --size so that an image that was there before this run is not deleted.
        if (newSize != 0) {
            ::unlink(target.c_str());  // the image made for this run goes with it
        }
        return ToolError(result.message);
    }
    const Fat32Layout& layout = result.layout;
    // Two groups of four hexadecimal digits, a dash and the terminator take 10 characters. An id
    // of 0x1A2B3C4D becomes "1A2B-3C4D".
    char volumeId[16];
    std::snprintf(volumeId, sizeof volumeId, "%04X-%04X", result.volumeId >> 16,
                  result.volumeId & 0xFFFF);
    JsonWriter json;
    json.BeginObject();
    json.Key("target").String(target);
    json.Key("file_system").String("FAT32");
    json.Key("bytes_per_sector").Uint(layout.bytesPerSector);
    json.Key("sectors_per_cluster").Uint(layout.sectorsPerCluster);
    json.Key("cluster_bytes").Uint(layout.ClusterBytes());
    json.Key("total_sectors").Uint(layout.totalSectors);
    json.Key("fat_sectors").Uint(layout.fatSectors);
    json.Key("clusters").Uint(layout.clusterCount);
    json.Key("volume_id").String(volumeId);
    json.Key("clear_method").String(ClearMethodName(result.clearMethod));
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

const ToolCommandRegistration registration({
    "format",
    "format TARGET --yes [--force] [--size BYTES] [--write-zeros] [--sector-size BYTES] | --list   "
    "write an empty FAT32 volume on a card or an image file (--size makes a new sparse image; "
    "--force overwrites an image holding another file system); --list shows the cards",
    Run,
});

}  // namespace
