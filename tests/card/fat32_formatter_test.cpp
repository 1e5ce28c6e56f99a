/*
 * Checks the FAT32 layout calculation by itself and then the formatter on real files in a
 * temporary folder. The layout tests feed sizes and sector sizes to ComputeFat32Layout and test
 * the cluster size and the bounds that must hold between FATs and data area. The image tests share
 * one path: MakeImage prepares the file, Format runs the formatter while recording its callbacks,
 * and Read fetches bytes back for comparison with the on-disk format. The remaining cases cover
 * targets that are refused, stop requests and write errors, with attention to whether a done
 * report is given.
 */
#include "card/fat32_formatter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "card/fat32_layout.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// Assembles little-endian bytes, so the result does not depend on the host's byte order. The
// caller must stay inside the vector, as nothing here checks the index.
uint32_t Get16(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& d, size_t at) {
    // The top byte is widened before the shift: as an int, a byte of 0x80 or more would run into
    // the sign bit. The FSInfo signature 0xAA550000 is such a value.
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Sizes sit near the points where the cluster size changes. With 2 GiB and 32 KiB clusters there
// are 65536 clusters before overhead; 32 reserved sectors and two FATs of about 512 sectors cost
// some 17 of them, which leaves about 65519, under the minimum, so 16 KiB is expected.
TEST(Fat32Layout, ClusterSizeIsTheLargestUpTo32KiBThatKeepsFat32) {
    const struct {
        uint64_t bytes;
        uint32_t sectorBytes;
        uint32_t clusterBytes;
    } cases[] = {
        {64 * kMiB, 512, 512},    {256 * kMiB, 512, 2048},  {1 * kGiB, 512, 8192},
        {2 * kGiB, 512, 16384},  // just short of 65525 clusters at 32 KiB
        {4 * kGiB, 512, 32768},   {32 * kGiB, 512, 32768},  {2048 * kGiB - 512, 512, 32768},
        {32 * kGiB, 4096, 32768}, {512 * kMiB, 4096, 4096},
    };
    for (const auto& c : cases) {
        Fat32Layout layout;
        ASSERT_EQ(ComputeFat32Layout(c.bytes, c.sectorBytes, 32768, &layout), Fat32LayoutCode::kOk)
            << c.bytes;
        EXPECT_EQ(layout.ClusterBytes(), c.clusterBytes) << c.bytes;
        // Below this count a volume would be taken for FAT16, since the cluster count alone
        // decides the FAT type. The added 2 in the next check stands for FAT entries 0 and 1,
        // which belong to no cluster.
        EXPECT_GE(layout.clusterCount, Fat32Layout::kMinClusters);
        // Every cluster has its FAT entry, and the clusters fit behind the FATs.
        EXPECT_LE((static_cast<uint64_t>(layout.clusterCount) + 2) * 4,
                  static_cast<uint64_t>(layout.fatSectors) * c.sectorBytes);
        EXPECT_LE(layout.DataStartSector() +
                      static_cast<uint64_t>(layout.clusterCount) * layout.sectorsPerCluster,
                  layout.totalSectors);
        // The next larger cluster would have left too few clusters.
        if (c.clusterBytes < 32768) {
            Fat32Layout larger;
            // The third argument is an upper bound, not a demand. For 64 MiB a bound of 1024 must
            // still give 512, which shows that the cluster count held the size down and not the
            // bound.
            ASSERT_EQ(ComputeFat32Layout(c.bytes, c.sectorBytes, c.clusterBytes * 2, &larger),
                      Fat32LayoutCode::kOk);
            EXPECT_EQ(larger.ClusterBytes(), c.clusterBytes);
        }
    }
}

TEST(Fat32Layout, RefusesWhatFat32CannotHold) {
    Fat32Layout layout;
    // At 512-byte sectors 32 MiB is 65536 sectors, and the reserved sectors and FATs push the
    // cluster count below the minimum even at one sector per cluster.
    EXPECT_EQ(ComputeFat32Layout(32 * kMiB, 512, 32768, &layout), Fat32LayoutCode::kTooSmall);
    EXPECT_EQ(ComputeFat32Layout(0, 512, 32768, &layout), Fat32LayoutCode::kTooSmall);
    // This is 2^32 sectors of 512 bytes, one more than the 32-bit sector count can express. The
    // table above accepts the size one sector smaller.
    EXPECT_EQ(ComputeFat32Layout(2048 * kGiB, 512, 32768, &layout), Fat32LayoutCode::kTooLarge);
    EXPECT_EQ(ComputeFat32Layout(64 * kMiB, 520, 32768, &layout), Fat32LayoutCode::kBadSectorSize);
    EXPECT_FALSE(Fat32LayoutMessage(Fat32LayoutCode::kTooSmall).empty());
}

// An image file in a fresh temporary folder.
class FormatImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tark-format-XXXXXX").string();
        // mkdtemp replaces the X characters in the string's own buffer, so the pattern holds the
        // real folder name afterwards. A fatal failure here keeps the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        image_ = (dir_ / "card.img").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Without garbage the file is one sparse hole. With it, one fixed block of noise is repeated,
    // so sizes must be whole MiB or the last write would make the file longer than asked.
    void MakeImage(uint64_t bytes, bool garbage) {
        std::ofstream(image_, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(image_, bytes);
        if (garbage) {
            std::vector<char> noise(kMiB);
            std::mt19937 random(7);
            for (char& c : noise) {
                // Setting the lowest bit makes each noise byte non-zero, so a zero found later can
                // only come from the formatter. The fixed seed keeps runs identical.
                c = static_cast<char>(random() | 1);
            }
            std::fstream file(image_, std::ios::in | std::ios::out | std::ios::binary);
            for (uint64_t at = 0; at < bytes; at += kMiB) {
                file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
            }
        }
    }
    // Returns fewer bytes than asked for when the file ends early, so callers that need the full
    // length check the size.
    std::vector<uint8_t> Read(uint64_t offset, size_t size) const {
        std::vector<uint8_t> data(size);
        std::ifstream file(image_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        data.resize(static_cast<size_t>(file.gcount()));
        return data;
    }
    // What one format returned and reported. The done reports are kept as a list so that a missing
    // or repeated one shows up in the comparison.
    struct Run {
        FatFormatResult result;
        std::vector<int> progress;
        std::vector<bool> done;
    };
    // A negative stopAt never stops the format. Otherwise the progress callback returns false from
    // that percentage on, after recording it, so the percentage that triggered the stop is in the
    // list too.
    Run Format(const FatFormatOptions& options, int stopAt = -1) {
        Run run;
        run.result = FormatFat32(
            image_, options,
            [&](int percent) {
                run.progress.push_back(percent);
                return stopAt < 0 || percent < stopAt;
            },
            [&](bool success) { run.done.push_back(success); });
        return run;
    }

    fs::path dir_;
    std::string image_;
};

TEST_F(FormatImageTest, WritesAConsistentVolumeAndClearsOldDataByEitherMethod) {
    for (const bool writeZeros : {false, true}) {
        SCOPED_TRACE(writeZeros ? "write zeros" : "punch holes");
        // The image is filled anew in each round; otherwise the second method would start on data
        // the first had already cleared. The punch-hole round expects that method to be reported,
        // so the temporary folder must be on a file system that supports it.
        MakeImage(64 * kMiB, true);
        FatFormatOptions options;
        options.writeZeros = writeZeros;
        options.volumeId = 0x12345678;
        const Run run = Format(options);
        ASSERT_EQ(run.result.code, FatFormatCode::kOk) << run.result.message;
        EXPECT_EQ(run.result.clearMethod,
                  writeZeros ? FatClearMethod::kWriteZeros : FatClearMethod::kPunchHoles);
        EXPECT_EQ(run.done, std::vector<bool>{true});
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.front(), 0);
        EXPECT_EQ(run.progress.back(), 100);
        for (size_t i = 1; i < run.progress.size(); ++i) {
            // Strictly rising: no percentage may be reported twice.
            EXPECT_GT(run.progress[i], run.progress[i - 1]);
        }

        const Fat32Layout& layout = run.result.layout;
        const std::vector<uint8_t> boot = Read(0, 512);
        EXPECT_EQ(Get16(boot, 11), 512u);
        EXPECT_EQ(boot[13], layout.sectorsPerCluster);
        EXPECT_EQ(Get16(boot, 14), 32u);
        EXPECT_EQ(boot[16], 2);
        EXPECT_EQ(boot[21], 0xF8);
        EXPECT_EQ(Get32(boot, 28), 0u);
        EXPECT_EQ(Get32(boot, 32), 64 * kMiB / 512);
        EXPECT_EQ(Get32(boot, 36), layout.fatSectors);
        EXPECT_EQ(Get32(boot, 44), 2u);
        EXPECT_EQ(Get16(boot, 48), 1u);
        EXPECT_EQ(Get16(boot, 50), 6u);
        EXPECT_EQ(Get32(boot, 67), 0x12345678u);
        EXPECT_EQ(std::string(boot.begin() + 71, boot.begin() + 82), "NO NAME    ");
        EXPECT_EQ(std::string(boot.begin() + 82, boot.begin() + 90), "FAT32   ");
        EXPECT_EQ(boot[510], 0x55);
        EXPECT_EQ(boot[511], 0xAA);
        // Sector 6 is the backup boot sector named at offset 50, and must match the primary byte
        // for byte.
        EXPECT_EQ(Read(6 * 512, 512), boot);

        const std::vector<uint8_t> fsInfo = Read(512, 512);
        EXPECT_EQ(Get32(fsInfo, 0), 0x41615252u);
        EXPECT_EQ(Get32(fsInfo, 484), 0x61417272u);
        // The root folder occupies one cluster, number 2, hence one fewer free than there are and
        // 3 as the next free hint.
        EXPECT_EQ(Get32(fsInfo, 488), layout.clusterCount - 1);
        EXPECT_EQ(Get32(fsInfo, 492), 3u);
        EXPECT_EQ(Get32(fsInfo, 508), 0xAA550000u);
        EXPECT_EQ(Read(7 * 512, 512), fsInfo);

        for (uint32_t fat = 0; fat < 2; ++fat) {
            const std::vector<uint8_t> entries = Read(layout.FatStartSector(fat) * 512, 16);
            EXPECT_EQ(Get32(entries, 0), 0x0FFFFFF8u);
            EXPECT_EQ(Get32(entries, 4), 0x0FFFFFFFu);
            // Entry 2 ends the root folder's one-cluster chain, and entry 3 is still free.
            EXPECT_EQ(Get32(entries, 8), 0x0FFFFFF8u);
            EXPECT_EQ(Get32(entries, 12), 0u);
        }
        // Nothing of the old content is left: every byte outside the structures just
        // checked reads zero, the root folder's cluster and the whole data area included.
        const std::vector<uint8_t> all = Read(0, 64 * kMiB);
        ASSERT_EQ(all.size(), 64 * kMiB);
        size_t nonZero = 0;
        for (uint64_t sector = 0; sector < all.size() / 512; ++sector) {
            // The boot region takes three sectors, 0 to 2, with its backup in 6 to 8; each FAT has
            // data in its first sector.
            const bool structure = sector <= 2 || (sector >= 6 && sector <= 8) ||
                                   sector == layout.FatStartSector(0) ||
                                   sector == layout.FatStartSector(1);
            if (structure) {
                continue;
            }
            for (size_t i = 0; i < 512; ++i) {
                // Counting gives a single failure with a total instead of one per byte across 64
                // MiB.
                nonZero += all[sector * 512 + i] != 0;
            }
        }
        EXPECT_EQ(nonZero, 0u);
    }
}

TEST_F(FormatImageTest, LargeSparseImageStaysSparseAndTakes32KiBClusters) {
    MakeImage(32 * kGiB, false);
    const Run run = Format(FatFormatOptions());
    ASSERT_EQ(run.result.code, FatFormatCode::kOk) << run.result.message;
    EXPECT_EQ(run.result.layout.ClusterBytes(), 32768u);
    EXPECT_EQ(run.progress.back(), 100);
    struct stat info {};
    ASSERT_EQ(stat(image_.c_str(), &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), 32 * kGiB);
    // At 32 KiB clusters the two FATs cover about 4 MiB each, so staying under 1 MiB means that
    // even their zero parts must remain holes. st_blocks counts units of 512 bytes.
    EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, 1 * kMiB);
}

TEST_F(FormatImageTest, TooSmallFailsThroughTheDoneReportAndWritesNothing) {
    MakeImage(16 * kMiB, true);
    const std::vector<uint8_t> before = Read(0, 16 * kMiB);
    const Run run = Format(FatFormatOptions());
    EXPECT_EQ(run.result.code, FatFormatCode::kLayout);
    // The target was opened, so the run counts as started and owes a done report, although the
    // layout was refused before anything was written.
    EXPECT_TRUE(run.result.started);
    EXPECT_EQ(run.done, std::vector<bool>{false});
    EXPECT_NE(run.result.message.find("too small"), std::string::npos);
    EXPECT_EQ(Read(0, 16 * kMiB), before);
}

// No done report comes when the target cannot be opened or is a folder, so a caller waiting for
// one must look at the returned code as well.
TEST_F(FormatImageTest, TargetsThatCannotStartGetNoDoneReport) {
    FatFormatOptions options;
    image_ = (dir_ / "missing.img").string();
    Run run = Format(options);
    EXPECT_EQ(run.result.code, FatFormatCode::kCannotOpen);
    EXPECT_FALSE(run.result.started);
    EXPECT_TRUE(run.done.empty());
    EXPECT_FALSE(fs::exists(image_));  // never created

    image_ = dir_.string();
    run = Format(options);
    EXPECT_EQ(run.result.code, FatFormatCode::kNotTarget);
    EXPECT_TRUE(run.done.empty());
}

TEST_F(FormatImageTest, AnotherTargetThanTheConfirmedOneIsLeftAlone) {
    MakeImage(64 * kMiB, true);
    struct stat info {};
    ASSERT_EQ(stat(image_.c_str(), &info), 0);
    FatFormatOptions options;
    options.expected = DeviceIdentity{false, static_cast<uint64_t>(info.st_dev),
                                      static_cast<uint64_t>(info.st_ino), 64 * kMiB, 0};
    const std::vector<uint8_t> before = Read(0, kMiB);
    // Same file, grown since it was confirmed.
    fs::resize_file(image_, 65 * kMiB);
    Run run = Format(options);
    EXPECT_EQ(run.result.code, FatFormatCode::kChanged);
    EXPECT_TRUE(run.done.empty());
    EXPECT_EQ(Read(0, kMiB), before);
    // Same size, another file under the name.
    const std::string other = (dir_ / "other.img").string();
    // The second file is created while the first still exists, so the two cannot share an inode
    // number. After the rename only the inode differs from what was confirmed.
    std::ofstream(other, std::ios::binary).close();
    fs::resize_file(other, 64 * kMiB);
    fs::rename(other, image_);
    run = Format(options);
    EXPECT_EQ(run.result.code, FatFormatCode::kChanged);
    // The confirmed one itself.
    ASSERT_EQ(stat(image_.c_str(), &info), 0);
    options.expected->inode = static_cast<uint64_t>(info.st_ino);
    EXPECT_EQ(Format(options).result.code, FatFormatCode::kOk);
}

TEST_F(FormatImageTest, StopRequestAndWriteFailureEndAsFailures) {
    MakeImage(64 * kMiB, false);
    Run run = Format(FatFormatOptions(), 50);
    EXPECT_EQ(run.result.code, FatFormatCode::kCancelled);
    EXPECT_EQ(run.done, std::vector<bool>{false});
    EXPECT_GE(run.progress.back(), 50);
    EXPECT_LT(run.progress.back(), 100);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 8 * kMiB;
    // Going over the file size limit raises SIGXFSZ, which would kill the test process. Ignored,
    // it leaves the write to fail with an error the formatter can report.
    auto* previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FatFormatOptions options;
    // Writing zeros has to pass the 8 MiB limit, as the image is 64 MiB.
    options.writeZeros = true;
    run = Format(options);
    // The limit applies to the whole process, so it is lifted before anything is checked. Only the
    // soft limit was lowered, which lets it go back up without privileges.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_EQ(run.result.code, FatFormatCode::kIoError);
    EXPECT_EQ(run.done, std::vector<bool>{false});
    EXPECT_NE(run.result.message.find("failed"), std::string::npos);
    EXPECT_NE(run.progress.back(), 100);
}

}  // namespace
