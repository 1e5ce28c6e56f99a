/*
 * Builds a fake tree of device, mount and swap files and checks what the drive listing reports
 * from it and when the check before formatting refuses. A test fills the tree, hands its roots to
 * ListRemovableDrives, and compares the drives that come back. The format tests go one step
 * further: the fixture lists one card and keeps that record, the test alters the tree, and
 * CheckFormatTarget has to notice the difference between the two. The order matters there, because
 * the record must describe the card before the change.
 */
#include "card/removable_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "card/format_target_check.h"
#include "fake_device_tree.h"

namespace {

constexpr uint64_t kCard = 64ull * 1024 * 1024;

std::vector<std::string> Names(const std::vector<RemovableDrive>& drives) {
    std::vector<std::string> names;
    names.reserve(drives.size());
    for (const RemovableDrive& drive : drives) {
        names.push_back(drive.name);
    }
    return names;
}

TEST(RemovableDrives, ListsRemovableCardsWithAMediumInNameOrder) {
    FakeDeviceTree tree;
    tree.AddDisk("sda", false, kCard, 8, 0);         // fixed disk
    tree.AddDisk("sdc", true, kCard, 8, 32);         // card
    tree.AddDisk("sdb", true, kCard, 8, 16);         // card, listed before sdc
    tree.AddDisk("sdaa", true, kCard, 65, 160);      // after sdz, as the kernel names them
    tree.AddDisk("sdd", true, 0, 8, 48);             // reader without a card
    tree.AddDisk("sde", true, kCard, 8, 64, false);  // node gone
    tree.AddDisk("sr0", true, kCard, 11, 0);         // optical drive
    tree.AddDisk("mmcblk0", false, kCard, 179, 0);   // SD card in an MMC slot
    std::filesystem::create_directories(tree.Sys("mmcblk0") / "device");
    // Both MMC entries have a removable flag of false, so only this type text separates the SD
    // card, which is listed, from the eMMC, which is not.
    tree.Write(tree.Sys("mmcblk0") / "device" / "type", "SD\n");
    tree.AddDisk("mmcblk1", false, kCard, 179, 8);  // built-in eMMC
    std::filesystem::create_directories(tree.Sys("mmcblk1") / "device");
    tree.Write(tree.Sys("mmcblk1") / "device" / "type", "MMC\n");

    const std::vector<RemovableDrive> drives = ListRemovableDrives(tree.Roots());
    // Shorter names come first and equal lengths sort by letter. A plain string sort would give
    // mmcblk0, sdaa, sdb, sdc.
    EXPECT_EQ(Names(drives), (std::vector<std::string>{"sdb", "sdc", "sdaa", "mmcblk0"}));
    // Ends the test before drives[0] is read from an empty list.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].devicePath, tree.Dev("sdb"));
    EXPECT_EQ(drives[0].sizeBytes, kCard);
    EXPECT_TRUE(drives[0].mounts.empty());
}

TEST(RemovableDrives, EntryNamesLabelAndMountsSoTheUserKnowsTheCard) {
    FakeDeviceTree tree;
    tree.AddDisk("sdb", true, 32'000'000'000ull, 8, 16);
    tree.AddPartition("sdb", "sdb1", 8, 17);
    // The two sources escape a blank differently: the label link uses hexadecimal \x20, the mount
    // table octal \040. Both are 32, and both must come out as a plain blank.
    tree.AddLabel("DASH\\x20CAM", "sdb1");
    // Mounts are matched by device number. 8:17 is sdb1, while 8:2 belongs to another disk and
    // must not appear among the card's mounts.
    tree.SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4") +
                      MountLine(95, 8, 17, "/media/u/DASH\\040CAM", "/dev/sdb1"));
    const std::vector<RemovableDrive> drives = ListRemovableDrives(tree.Roots());
    ASSERT_EQ(drives.size(), 1u);
    const RemovableDrive& card = drives[0];
    EXPECT_EQ(card.label, "DASH CAM");
    EXPECT_EQ(card.partitions, (std::vector<std::string>{"sdb1"}));
    ASSERT_EQ(card.mounts.size(), 1u);
    EXPECT_EQ(card.mounts[0].partition, "sdb1");
    EXPECT_EQ(card.mounts[0].mountPoint, "/media/u/DASH CAM");
    // Sizes are shown in decimal units: 32,000,000,000 / 10^9 = 32.0 GB. Dividing by 2^30 would
    // show 29.8.
    EXPECT_EQ(card.displayText, tree.Dev("sdb") + "  32.0 GB  \"DASH CAM\"  /media/u/DASH CAM");

    // Control characters in names never reach the list as such.
    tree.SetMountInfo(MountLine(95, 8, 17, "/media/u/A\\012B", "/dev/sdb1"));
    // The old link has to go first, or sdb1 would have two labels at once.
    std::filesystem::remove(tree.Root() / "dev" / "disk" / "by-label" / "DASH\\x20CAM");
    tree.AddLabel("X\\x1bY", "sdb1");
    const std::vector<RemovableDrive> again = ListRemovableDrives(tree.Roots());
    ASSERT_EQ(again.size(), 1u);
    // The stored mount point keeps the real newline (octal 012), since it must still name the
    // actual folder. Only displayText replaces it with a question mark.
    EXPECT_EQ(again[0].mounts[0].mountPoint, "/media/u/A\nB");
    EXPECT_EQ(again[0].displayText, tree.Dev("sdb") + "  32.0 GB  \"X?Y\"  /media/u/A?B");
}

TEST(RemovableDrives, LabelFromTheBootSectorWithoutUdevLinks) {
    FakeDeviceTree tree;
    tree.AddDisk("sdb", true, kCard, 8, 16);
    std::vector<uint8_t> sector(512, 0);
    sector[12] = 0x02;
    sector[66] = 0x29;
    // The label field is 11 bytes wide and padded with blanks: 6 letters and 5 blanks here. The
    // expected label comes back without the padding.
    std::memcpy(&sector[71], "CAMERA     ", 11);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // Opening for reading and writing keeps the existing node and its length; std::ios::out alone
    // would truncate it to nothing before the 512 bytes are written.
    std::fstream node(tree.Dev("sdb"), std::ios::in | std::ios::out | std::ios::binary);
    node.write(reinterpret_cast<const char*>(sector.data()), 512);
    // Closing flushes the bytes to the file, which the listing opens for itself.
    node.close();
    const std::vector<RemovableDrive> drives = ListRemovableDrives(tree.Roots());
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].label, "CAMERA");
}

TEST(RemovableDrives, AtMostTwentySix) {
    FakeDeviceTree tree;
    for (int i = 0; i < 30; ++i) {
        // Gives 30 different names: i = 0 to 25 yields sda to sdz, and 26 to 29 yields sdax to
        // sddx. All are removable and have a medium, so only the limit can shorten the list.
        tree.AddDisk("sd" + std::string(1, static_cast<char>('a' + i % 26)) + (i >= 26 ? "x" : ""),
                     true, 1 << 20, 8, static_cast<uint32_t>(i * 16));
    }
    EXPECT_EQ(ListRemovableDrives(tree.Roots()).size(), kMaxRemovableDrives);
}

// The safety checks, each on a card that was listed and confirmed and then found in the
// state of the case.
class FormatTargetCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.AddDisk("sda", false, kCard, 8, 0);
        tree_.AddDisk("sdb", true, kCard, 8, 16);
        tree_.AddPartition("sdb", "sdb1", 8, 17);
        tree_.AddPartition("sdb", "sdb2", 8, 18);
        const std::vector<RemovableDrive> drives = ListRemovableDrives(tree_.Roots());
        // The fixed disk sda must not count. A failure here also keeps the test body from running
        // with an empty card_.
        ASSERT_EQ(drives.size(), 1u);
        card_ = drives[0];
    }
    // Takes the tree as it is now and the card as it was listed, so a test can change files
    // between two calls and see the new answer.
    FormatTargetCheck Check() { return CheckFormatTarget(tree_.Roots(), card_); }

    FakeDeviceTree tree_;
    RemovableDrive card_;
};

TEST_F(FormatTargetCheckTest, UnmountedCardPasses) {
    tree_.SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4"));
    const FormatTargetCheck check = Check();
    EXPECT_EQ(check.code, FormatCheckCode::kOk) << check.message;
    EXPECT_TRUE(check.message.empty());
}

TEST_F(FormatTargetCheckTest, RefusesWhatTheSystemUses) {
    // The minor number picks the part of the card that is mounted: 16 is the whole disk, 17 is
    // sdb1 and 18 is sdb2. A system mount on one of them is enough to refuse the card.
    const struct {
        std::string mountPoint;
        uint32_t minor;
    } cases[] = {
        {"/", 17},
        {"/boot", 18},
        {"/usr", 17},
        {"/var", 17},
        {"/home", 16},
        {"/srv/data", 17},
        {"/run/media", 17},  // not a user's folder
        {"/media/../etc", 17},
    };
    for (const auto& c : cases) {
        // An ordinary user mount stands first in the table, so the system mount behind it must
        // outrank the milder kNeedsUnmount answer.
        tree_.SetMountInfo(MountLine(95, 8, 17, "/media/u/CARD", "/dev/sdb1") +
                           MountLine(96, 8, c.minor, c.mountPoint, "/dev/x"));
        const FormatTargetCheck check = Check();
        EXPECT_EQ(check.code, FormatCheckCode::kSystemInUse) << c.mountPoint;
        EXPECT_NE(check.message.find(c.mountPoint), std::string::npos) << check.message;
    }
}

TEST_F(FormatTargetCheckTest, RefusesSwapAndMappedDevices) {
    // Swap on one partition blocks the whole card.
    tree_.AddSwap(tree_.Dev("sdb2"));
    EXPECT_EQ(Check().code, FormatCheckCode::kSystemInUse);
    // Leaves only the heading line, so no swap is active. The passing check that follows shows
    // that the next refusal comes from the holder alone.
    tree_.Write("swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    ASSERT_EQ(Check().code, FormatCheckCode::kOk);
    tree_.Write(tree_.Sys("sdb") / "holders" / "dm-0", "");
    EXPECT_EQ(Check().code, FormatCheckCode::kInUse);
}

TEST_F(FormatTargetCheckTest, UnreadableMountTableRefuses) {
    // Without the table nothing tells whether the system uses the card.
    for (const char* table : {"mountinfo", "swaps"}) {
        // Only one table is missing at a time. It is put back at the end of the round, so each
        // refusal belongs to the table named.
        std::filesystem::rename(tree_.Root() / table, tree_.Root() / "hidden");
        const FormatTargetCheck check = Check();
        EXPECT_EQ(check.code, FormatCheckCode::kInUse) << table;
        EXPECT_NE(check.message.find("Cannot tell"), std::string::npos);
        std::filesystem::rename(tree_.Root() / "hidden", tree_.Root() / table);
    }
    EXPECT_EQ(Check().code, FormatCheckCode::kOk);
}

TEST_F(FormatTargetCheckTest, CardMountsAreListedForUnmounting) {
    // Minor 19 would fit into the range sdb uses, 16 to 31, but the card has no such partition. It
    // must not be listed.
    tree_.SetMountInfo(MountLine(95, 8, 17, "/media/u/CARD", "/dev/sdb1") +
                       MountLine(96, 8, 18, "/run/media/u/DATA", "/dev/sdb2") +
                       MountLine(97, 8, 19, "/mnt", "/dev/sdc"));  // another device
    const FormatTargetCheck check = Check();
    ASSERT_EQ(check.code, FormatCheckCode::kNeedsUnmount);
    ASSERT_EQ(check.mounts.size(), 2u);
    EXPECT_EQ(check.mounts[0].mountPoint, "/media/u/CARD");
    EXPECT_EQ(check.mounts[1].mountPoint, "/run/media/u/DATA");
    EXPECT_NE(check.message.find("unmount"), std::string::npos);
}

TEST_F(FormatTargetCheckTest, FixedDiskUnderTheSameNameIsRefused) {
    // Name, size and device numbers stay the same, so only reading the flag again can reveal the
    // change.
    tree_.Write(tree_.Sys("sdb") / "removable", "0\n");
    const FormatTargetCheck check = Check();
    EXPECT_EQ(check.code, FormatCheckCode::kNotRemovable);
    EXPECT_NE(check.message.find("not a removable"), std::string::npos);
}

TEST_F(FormatTargetCheckTest, VanishedOrSwappedCardIsRefused) {
    // Card taken out: the reader stays with size 0.
    tree_.Write(tree_.Sys("sdb") / "size", "0\n");
    EXPECT_EQ(Check().code, FormatCheckCode::kVanished);
    // Reader unplugged.
    std::filesystem::remove_all(tree_.Sys("sdb"));
    EXPECT_EQ(Check().code, FormatCheckCode::kVanished);
    // Another card of another size under the same name.
    tree_.AddDisk("sdb", true, 2 * kCard, 8, 16);
    // The name and numbers match the listed card, but the size is now 128 MiB instead of 64 MiB,
    // which is what gives the swap away.
    const FormatTargetCheck check = Check();
    EXPECT_EQ(check.code, FormatCheckCode::kChanged);
    EXPECT_NE(check.message.find("no longer the card"), std::string::npos);
}

TEST_F(FormatTargetCheckTest, WriteProtectedCardIsRefused) {
    tree_.Write(tree_.Sys("sdb") / "ro", "1\n");
    EXPECT_EQ(Check().code, FormatCheckCode::kReadOnly);
}

TEST_F(FormatTargetCheckTest, NoWriteAccessIsRefused) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file, so access cannot be taken away here";
    }
    // Mode 0444 still allows reading, so the missing write permission is the only reason to
    // refuse.
    ASSERT_EQ(chmod(tree_.Dev("sdb").c_str(), 0444), 0);
    const FormatTargetCheck check = Check();
    EXPECT_EQ(check.code, FormatCheckCode::kNoWriteAccess);
    EXPECT_NE(check.message.find("may not write"), std::string::npos);
    // An unreadable node is still listed, so the refusal can say why.
    ASSERT_EQ(chmod(tree_.Dev("sdb").c_str(), 0), 0);
    EXPECT_EQ(ListRemovableDrives(tree_.Roots()).size(), 1u);
}

TEST(FormatTargetCheck, NamesThatLeaveTheDeviceFolderAreNoDrives) {
    FakeDeviceTree tree;
    // Joined to a folder, these names would lead to the folder itself, out of it or below it. They
    // count as drives that are not there.
    for (const char* name : {"..", ".", "", "../sdb", "sdb/../../x"}) {
        RemovableDrive fake;
        fake.name = name;
        fake.devicePath = tree.Dev(name);
        EXPECT_EQ(CheckFormatTarget(tree.Roots(), fake).code, FormatCheckCode::kVanished) << name;
    }
    // The tree holds no sdb, so the name comes from the path alone. A path in a subfolder or
    // outside the device folder gives an empty name.
    EXPECT_EQ(DeviceNameOf(tree.Roots(), tree.Dev("sdb")), "sdb");
    EXPECT_EQ(DeviceNameOf(tree.Roots(), tree.Dev("disk/by-label/X")), "");
    EXPECT_EQ(DeviceNameOf(tree.Roots(), "/elsewhere/sdb"), "");
}

}  // namespace
