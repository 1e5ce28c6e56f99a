/*
 * Tests the check that decides whether an image file may be formatted. The fixture keeps two equal
 * images inside a fake device tree; tests add loop devices, mounts and open files to the tree, or
 * real file systems to the image, and run the check again. Each test also has cases that must
 * pass, so that a check refusing everything would fail. The overwrite choice lifts one refusal,
 * that for a foreign file system.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "card/fat32_formatter.h"
#include "card/format_target_check.h"
#include "fake_device_tree.h"

namespace {

// 64 MiB is large enough for FAT32, which the case that formats the image with FormatFat32 relies
// on.
constexpr uint64_t kImageBytes = 64ull * 1024 * 1024;

class FormatImageCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = (tree_.Root() / "card.img").string();
        other_ = (tree_.Root() / "other.img").string();
        // The temporary stream is closed at the end of its statement, so the resize works on a
        // finished file. The second image serves as a control: what happens to it must not count
        // against the first.
        for (const std::string& path : {image_, other_}) {
            std::ofstream(path, std::ios::binary).put('\0');
            std::filesystem::resize_file(path, kImageBytes);
        }
    }
    // Looks at the tree as it is now, so a test can change something and simply call this again.
    FormatTargetCheck Check(bool overwrite = false) {
        return CheckFormatImage(tree_.Roots(), image_, overwrite);
    }
    // The mkfs tools live in the administrator's folders, which a user's PATH may lack.
    bool Run(const std::string& command) {
        const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1";
        // A missing tool also gives a non-zero status, so it counts as failure just like a tool
        // that reports an error.
        return std::system(line.c_str()) == 0;
    }
    // One Linux partition from sector 2048 to the end, in the master boot record.
    void WriteDosPartitionTable() {
        unsigned char entry[16] = {0x00, 0x20, 0x21, 0x00, 0x83, 0xFE, 0xFF, 0xFF};
        const uint32_t start = 2048;
        const uint32_t sectors = static_cast<uint32_t>(kImageBytes / 512) - start;
        // Stores both numbers in little-endian order over the zeros in the second half of the
        // entry. The start, 2048, becomes 00 08 00 00, and the length, 131072 - 2048 = 129024,
        // becomes 00 F8 01 00.
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<unsigned char>(start >> (8 * i));
            entry[12 + i] = static_cast<unsigned char>(sectors >> (8 * i));
        }
        // Opened for input and output so that the rest of the image survives.
        std::fstream file(image_, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(446);
        file.write(reinterpret_cast<const char*>(entry), sizeof entry);
        file.seekp(510);
        file.write("\x55\xAA", 2);
    }

    FakeDeviceTree tree_;
    std::string image_;
    std::string other_;
};

TEST_F(FormatImageCheckTest, ImageBackingALoopDeviceIsRefusedNamingTheDevice) {
    tree_.AddLoop("loop0", other_, 7, 0);
    tree_.AddLoop("loop3", tree_.Root().string() + "/gone.img (deleted)", 7, 3);
    // A loop device on another file, or on one that has been deleted, must not block this image.
    ASSERT_EQ(Check().code, FormatCheckCode::kOk) << Check().message;

    tree_.AddLoop("loop1", image_, 7, 1);
    FormatTargetCheck check = Check();
    EXPECT_EQ(check.code, FormatCheckCode::kBacksLoopDevice);
    EXPECT_NE(check.message.find(image_ + " backs the loop device " + tree_.Dev("loop1")),
              std::string::npos)
        << check.message;
    EXPECT_NE(check.message.find("losetup -d"), std::string::npos) << check.message;

    // Mounted through the device itself or through one of its partitions.
    for (const std::string& line :
         {MountLine(40, 7, 1, "/mnt/image", tree_.Dev("loop1"), "ext4"),
          MountLine(41, 259, 2, "/mnt/image", tree_.Dev("loop1p1"), "ext4")}) {
        // The root entry is an unrelated mount to be passed over. The partition's line carries
        // 259:2, so a comparison with the loop device's own 7:1 would not find it.
        tree_.SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4") + line);
        check = Check();
        EXPECT_EQ(check.code, FormatCheckCode::kBacksLoopDevice);
        EXPECT_NE(check.message.find("mounted at /mnt/image; unmount it"), std::string::npos)
            << check.message;
    }
    // No choice of the user's lifts it.
    EXPECT_EQ(Check(true).code, FormatCheckCode::kBacksLoopDevice);
}

TEST_F(FormatImageCheckTest, ImageOpenForWritingByAnotherProcessIsRefused) {
    tree_.AddOpenFile(4100, "viewer", 5, image_, O_RDONLY | O_CLOEXEC);
    tree_.AddOpenFile(4200, "editor", 3, other_, O_RDWR);
    tree_.AddOpenFile(::getpid(), "self", 9, image_, O_RDWR);  // the formatter's own
    // Reading the image, writing to a different file and the test process's own handle are all
    // harmless to the check.
    ASSERT_EQ(Check().code, FormatCheckCode::kOk) << Check().message;

    for (const int flags : {O_RDWR, O_WRONLY | O_APPEND}) {
        // Adding the flags gives each round its own process number, for example 4302 for O_RDWR.
        const int pid = 4300 + flags;
        tree_.AddOpenFile(pid, "qemu-system-x86", 7, image_, flags | O_LARGEFILE);
        const FormatTargetCheck check = Check(true);
        EXPECT_EQ(check.code, FormatCheckCode::kOpenForWriting) << flags;
        EXPECT_NE(check.message.find(image_ + " is open for writing by process " +
                                     std::to_string(pid) + " (qemu-system-x86)"),
                  std::string::npos)
            << check.message;
        // Without this the first writer would still be there in the second round and could be the
        // one named.
        std::filesystem::remove_all(tree_.Root() / "proc" / std::to_string(pid));
    }
}

TEST_F(FormatImageCheckTest, AnotherKindOfFileSystemIsKeptUnlessTheUserSaysSo) {
    struct Case {
        const char* what;
        // Runs when its case is reached, so each tool works on a freshly emptied image.
        std::function<void()> make;  // writes the image's content
        // The expected name of the foreign format; empty means that the image may be formatted
        // without asking.
        std::string found;
    };
    const auto tool = [this](const std::string& command) {
        // The command is captured by value because the parameter is gone by the time the returned
        // function runs.
        return [this, command] { ASSERT_TRUE(Run(command + " " + image_)) << command; };
    };
    const Case cases[] = {
        {"nothing recognisable", [] {}, ""},
        {"FAT16", tool("mkfs.fat -F 16"), ""},
        {"FAT32 of our own",
         [this] {
             ASSERT_EQ(FormatFat32(image_, FatFormatOptions(), nullptr, nullptr).code,
                       FatFormatCode::kOk);
         },
         ""},
        {"ext4", tool("mkfs.ext4 -q -F"), "ext4"},
        {"swap", tool("mkswap"), "swap"},
        {"disk image", [this] { WriteDosPartitionTable(); }, "dos partition table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shrinking to nothing and growing again drops the previous case's content, so no old
        // signature is left to be recognised.
        std::filesystem::resize_file(image_, 0);
        std::filesystem::resize_file(image_, kImageBytes);
        c.make();
        EXPECT_EQ(OtherFormatOf(image_), c.found);
        const FormatTargetCheck check = Check();
        if (c.found.empty()) {
            EXPECT_EQ(check.code, FormatCheckCode::kOk) << check.message;
            continue;
        }
        EXPECT_EQ(check.code, FormatCheckCode::kOtherFileSystem);
        EXPECT_EQ(check.foundFormat, c.found);
        EXPECT_NE(check.message.find(c.found), std::string::npos) << check.message;
        EXPECT_NE(check.message.find("not a FAT volume"), std::string::npos) << check.message;
        // The same image passes once the user has agreed to overwrite it.
        EXPECT_EQ(Check(true).code, FormatCheckCode::kOk);
    }
}

}  // namespace
