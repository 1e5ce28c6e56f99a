/*
 * Feeds literal text and sectors built in memory to the parsers for the mount table, the swap
 * table, sysfs values, udev names and FAT labels. The parsers get plain strings or byte ranges, so
 * no real device or system table is read. Damaged input stands beside valid input throughout: a
 * bad mount line is dropped, a bad escape is kept as it was, and a bad number or sector gives an
 * empty result.
 */
#include "card/mount_info.h"

#include <gtest/gtest.h>

#include "card/fat_volume_label.h"
#include "card/sysfs_value.h"

namespace {

TEST(MountInfo, ReadsFieldsAndOptionalTags) {
    // The tags before the lone "-" vary in number: one, two, none and none here. The file system
    // type can therefore be found only by looking for the dash, not by counting fields.
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
        "95 22 8:17 / /media/user/MY\\040CARD rw,nosuid master:3 shared:40 - vfat /dev/sdb1 rw\n"
        "96 22 0:45 /sub /mnt/b rw - btrfs /dev/sdc rw,space_cache\n"
        "97 22 0:46 / /run/user/1000 rw - tmpfs tmpfs\n";  // no super options
    const std::vector<MountInfoEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].major, 8u);
    EXPECT_EQ(entries[0].minor, 2u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[1].mountPoint, "/media/user/MY CARD");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[2].root, "/sub");
    EXPECT_EQ(entries[2].source, "/dev/sdc");
    EXPECT_EQ(entries[3].source, "tmpfs");
}

TEST(MountInfo, SkipsDamagedLinesAndKeepsTheRest) {
    const std::string text =
        "garbage\n"
        "1 2 8:x / /a rw - vfat /dev/sdb1 rw\n"         // bad device number
        "1 2 8:1 / /b rw shared:1 vfat /dev/sdb1 rw\n"  // no separator
        "1 2 8:1 / /c rw -\n"                           // nothing after the separator
        "\n"
        "30 1 179:1 / /media/u/SD rw - vfat /dev/mmcblk0p1 rw";  // no final newline
    const std::vector<MountInfoEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mountPoint, "/media/u/SD");
    EXPECT_EQ(entries[0].major, 179u);
}

TEST(MountInfo, UnescapesOnlyWellFormedOctal) {
    // The source doubles each backslash, so "\\040" is the four characters \040: octal 40 is 32, a
    // space. Octal 400 is 256, one more than a byte holds.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\040b", "a b"},     {"tab\\011", "tab\t"},
        {"nl\\012x", "nl\nx"},  {"back\\134slash", "back\\slash"},
        {"\\400", "\\400"},      // beyond a byte: kept
        {"\\08", "\\08"},        // not octal
        {"end\\04", "end\\04"},  // cut short
        {"\\", "\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnescapeMountField(c.in), c.out) << c.in;
    }
}

TEST(MountInfo, SwapsSkipTheHeader) {
    const std::vector<std::string> swaps = ParseSwaps(
        "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
        "/dev/sda3                               partition\t8388604\t\t0\t\t-2\n"
        "/swap\\040file file 100 0 -3\n");
    ASSERT_EQ(swaps.size(), 2u);
    EXPECT_EQ(swaps[0], "/dev/sda3");
    EXPECT_EQ(swaps[1], "/swap file");
}

TEST(SysfsValue, NumbersAndDeviceNumbers) {
    EXPECT_EQ(ParseSysfsUnsigned("62333952\n"), 62333952u);
    EXPECT_EQ(ParseSysfsUnsigned("0"), 0u);
    EXPECT_EQ(ParseSysfsUnsigned("18446744073709551615\n"), UINT64_MAX);
    // The number ending in 616 is UINT64_MAX + 1, which must fail rather than wrap to 0. A final
    // newline is accepted, but not on its own, and signs, leading spaces and hex are refused.
    for (const char* bad : {"", "\n", "-1", "+1", " 5", "5x", "18446744073709551616", "0x10"}) {
        EXPECT_FALSE(ParseSysfsUnsigned(bad).has_value()) << bad;
    }
    uint32_t major = 0;
    uint32_t minor = 0;
    EXPECT_TRUE(ParseSysfsDeviceNumber("8:16\n", &major, &minor));
    EXPECT_EQ(major, 8u);
    EXPECT_EQ(minor, 16u);
    for (const char* bad : {"8", "8:", ":16", "8:16:1", "a:b", "99999999999:1"}) {
        EXPECT_FALSE(ParseSysfsDeviceNumber(bad, &major, &minor)) << bad;
    }
}

TEST(SysfsValue, UdevNamesDecodeHexEscapes) {
    EXPECT_EQ(DecodeUdevName("MY\\x20CARD"), "MY CARD");
    EXPECT_EQ(DecodeUdevName("a\\x2fb"), "a/b");
    EXPECT_EQ(DecodeUdevName("keep\\xZZ\\x2"), "keep\\xZZ\\x2");
}

// A boot sector with a label at the offset of its FAT type.
std::vector<uint8_t> BootSector(bool fat32, const char* label) {
    std::vector<uint8_t> sector(512, 0);
    // Bytes 11 and 12 hold the sector size, low byte first: 0x0200 is 512.
    sector[11] = 0x00;
    sector[12] = 0x02;
    if (!fat32) {
        // A nonzero 16-bit FAT size at 22 marks FAT12/16; FAT32 leaves it zero. This choice moves
        // the label from offset 71 to 43.
        sector[22] = 9;
    }
    const size_t sigAt = fat32 ? 66 : 38;
    sector[sigAt] = 0x29;
    // Copies exactly 11 bytes without looking for an end, so `label` must be padded with spaces to
    // that length.
    for (size_t i = 0; i < 11; ++i) {
        sector[sigAt + 5 + i] = static_cast<uint8_t>(label[i]);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

TEST(FatVolumeLabel, ReadsByTypeAndRejectsNonBootSectors) {
    std::vector<uint8_t> sector = BootSector(true, "DASHCAM    ");
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), sector.size()), "DASHCAM");
    sector = BootSector(false, "OLD CARD   ");
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), sector.size()), "OLD CARD");
    // This is the filler formatting tools write for an unnamed card, so it counts as no label.
    sector = BootSector(true, "NO NAME    ");
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), sector.size()), "");
    // The escape byte and 0xFF each become "?", so a label cannot send control codes to whatever
    // shows it.
    sector = BootSector(true, "A\x1b[2JB\xff    ");
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), sector.size()), "A?[2JB?");
    sector = BootSector(true, "DASHCAM    ");
    sector[511] = 0;  // no signature
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), sector.size()), "");
    sector = BootSector(true, "DASHCAM    ");
    sector[12] = 0x03;  // 768-byte sectors
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), sector.size()), "");
    EXPECT_EQ(ReadFatVolumeLabel(sector.data(), 511), "");
    EXPECT_EQ(ReadFatVolumeLabel(nullptr, 0), "");
}

}  // namespace
