/*
 * Checks CCorvaneConfig in two ways: through real files in a temporary card folder, and directly
 * on the bytes of its in-memory settings image. The file tests follow one path, bytes written to
 * disk, ReadConfig into the image, WriteConfig back out, then compare file contents and folder
 * listings so that leftover temporaries show. Resource limits and a forked child interrupt writes
 * partway. The field tests fill the image with a marker byte first, so a write outside a field's
 * own range is visible. The last test counts the drop-down entries in a window description.
 */
#include "card/corvane_config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card/setup_list_lengths.h"
#include "foundation/user_message.h"

namespace {

namespace fs = std::filesystem;

// A fresh card folder per test, removed afterwards; messages shown meanwhile are recorded.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the path has to be a mutable string that is
        // copied to root_ only after the call.
        std::string pattern = (fs::temp_directory_path() / "tark-card-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The handler captures this fixture, so it must not outlive it; the old one is kept here
        // for TearDown to put back.
        previous_ = SetUserMessageHandler(
            [this](const UserMessage& message) { messages_.push_back(message.text); });
    }
    void TearDown() override {
        SetUserMessageHandler(previous_);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string Root() const { return root_.string(); }
    fs::path SettingsPath() const { return root_ / "SETUP" / "config.cfg"; }

    // Creates the missing parent folders too. Tests that need SETUP to exist get it from this
    // call, and tests that need it absent must not write the settings file first.
    void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as an empty vector, so a missing file shows up as a
    // mismatch in the comparison.
    static std::vector<uint8_t> ReadBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every byte distinct from its neighbours, so a misplaced byte shows.
    static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            // The sum wraps at 256. As 7 is odd, values repeat only after 256 bytes, so a 252-byte
            // pattern holds no value twice: seed 1 gives 1, 8, 15, and byte 37 is 260 - 256 = 4.
            bytes[i] = static_cast<uint8_t>(seed + i * 7);
        }
        return bytes;
    }
    // Lists files and folders of one level, by name only. The iteration order is unspecified, so a
    // comparison of several names has to sort first.
    std::vector<fs::path> FolderEntries(const fs::path& folder) const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            entries.push_back(entry.path().filename());
        }
        return entries;
    }

    fs::path root_;
    std::vector<std::u16string> messages_;
    UserMessageHandler previous_;
};

TEST_F(CardTest, ShortFileReplacesOnlyTheStartAndWriteGivesTheFullImage) {
    CCorvaneConfig config(u"T810");
    WriteBytes(SettingsPath(), Pattern(252, 1));
    ASSERT_TRUE(config.ReadConfig(Root()));
    WriteBytes(SettingsPath(), Pattern(100, 90));
    ASSERT_TRUE(config.ReadConfig(Root()));

    // The second read supplied 100 bytes, so bytes 0 to 99 come from seed 90 and bytes 100 to 251
    // remain from the first read: byte 99 is 15, byte 100 is 189.
    std::vector<uint8_t> expected = Pattern(252, 1);
    const std::vector<uint8_t> head = Pattern(100, 90);
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), config.SettingsImage().begin()));

    ASSERT_TRUE(config.WriteConfig(Root()));
    EXPECT_EQ(ReadBytes(SettingsPath()), expected);
    EXPECT_EQ(FolderEntries(root_ / "SETUP"), std::vector<fs::path>{"config.cfg"});
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CardTest, MissingFilesAndFoldersFailSilently) {
    CCorvaneConfig config(u"T810");
    // A marker value, so that a failed read which still touched the image would be noticed.
    config.SettingsImage().fill(0x33);
    EXPECT_FALSE(config.ReadConfig(Root()));
    EXPECT_EQ(config.SettingsImage()[0], 0x33);
    // Without a SETUP folder the settings file cannot be created.
    EXPECT_FALSE(config.WriteConfig(Root()));
    EXPECT_FALSE(fs::exists(root_ / "SETUP"));
    // A folder in the file's place is not a settings file.
    fs::create_directories(SettingsPath());
    EXPECT_FALSE(config.ReadConfig(Root()));
    EXPECT_FALSE(config.WriteConfig(Root()));
    EXPECT_FALSE(config.WriteDateTime(Root() + "/none", u"2012 03 05 19 04 09"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CardTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::vector<uint8_t> old = Pattern(252, 5);
    WriteBytes(SettingsPath(), old);
    CCorvaneConfig config(u"T810");
    ASSERT_TRUE(config.ReadConfig(Root()));
    // The image now differs from the file in content, so even a partly written replacement could
    // not pass for the old bytes.
    config.SettingsImage().fill(0xEE);

    // A file size limit makes the write stop after 100 bytes, as a full card would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit drops. The hard limit stays, which lets an unprivileged process raise
    // the soft one again afterwards.
    small.rlim_cur = 100;
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into a failed write with EFBIG that WriteConfig can report.
    auto* previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = config.WriteConfig(Root());
    // Limit and signal are restored before the expectations run, so that the test program's own
    // output files are not cut at 100 bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(SettingsPath()), old);
    EXPECT_EQ(FolderEntries(root_ / "SETUP"), std::vector<fs::path>{"config.cfg"});
    // A full file system gets no message.
    EXPECT_TRUE(messages_.empty());
}

// Runs `write` in a child process that the kernel kills (SIGXFSZ) as soon as a file grows past
// ten bytes, as a crash would in the middle of a write; returns the child's id.
template <typename Write>
pid_t KilledWhileWriting(Write write) {
    const pid_t child = fork();
    if (child == 0) {
        struct rlimit small {};
        small.rlim_cur = small.rlim_max = 10;
        // A fork inherits ignored signals; without the default action the write would merely fail
        // and the child would live on.
        std::signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        write();
        // Reached only if no write passed the limit; the parent then sees a normal exit and its
        // expectation fails. _exit skips the exit handlers and buffered output inherited from the
        // parent.
        _exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then it would remain as a zombie whose id still counts
    // as an existing process, and the caller needs that id to be dead.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    return child;
}

TEST_F(CardTest, TemporariesOfKilledWritersGoBeforeTheNextWrite) {
    WriteBytes(SettingsPath(), Pattern(252, 3));
    // The child dies while writing its temporary, before it could replace config.cfg, so the
    // folder then holds two entries.
    const pid_t killed = KilledWhileWriting([this] {
        CCorvaneConfig writer(u"T810");
        writer.ReadConfig(Root());
        writer.WriteConfig(Root());
    });
    const std::string dead = std::to_string(killed);
    const std::string self = std::to_string(getpid());
    const fs::path setup = root_ / "SETUP";
    ASSERT_EQ(FolderEntries(setup).size(), 2u) << "the killed writer left its temporary file";
    // Names the cleanup must leave alone: a living process's temporary, a name without the counter
    // after the process id, one without a numeric id, a different suffix, and a temporary of
    // another file.
    const std::vector<std::string> foreign = {
        "config.cfg.tmp1-2",  // a writer that still runs (process 1 always does)
        "config.cfg.tmp" + dead, "config.cfg.tmpx-1",
        "config.cfg.bak",        "other.cfg.tmp" + dead + "-1",
    };
    for (const std::string& name : foreign) {
        WriteBytes(setup / name, {1});
    }
    WriteBytes(setup / ("config.cfg.tmp" + self + "-9"), {1});  // this process writes one at a time
    fs::create_directories(setup / ("config.cfg.tmp" + dead + "-8"));  // not a file
    // A stale temporary of the clock file, which lies in the card root; WriteDateTime has to clear
    // it, as WriteConfig does in SETUP.
    WriteBytes(root_ / ("data_time.cfg.tmp" + dead + "-1"), {1});

    CCorvaneConfig config(u"T810");
    ASSERT_TRUE(config.ReadConfig(Root()));
    ASSERT_TRUE(config.WriteConfig(Root()));
    ASSERT_TRUE(config.WriteDateTime(Root(), u"2012 03 05 19 04 09"));
    // Missing from this list, and so required to be gone, are the killed writer's own temporary
    // and the one carrying this process's id. The folder with a matching name stays.
    std::vector<fs::path> expected = {"config.cfg", "config.cfg.tmp" + dead + "-8"};
    expected.insert(expected.end(), foreign.begin(), foreign.end());
    std::vector<fs::path> found = FolderEntries(setup);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(FolderEntries(root_).size(), 2u) << "SETUP and data_time.cfg only";
    // Equal to the starting content because the image was read and written back unchanged; the
    // killed writer never damaged the real file.
    EXPECT_EQ(ReadBytes(SettingsPath()), Pattern(252, 3));
}

TEST_F(CardTest, ReadOnlySettingsFileIsNotReplaced) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    WriteBytes(SettingsPath(), Pattern(252, 5));
    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // refusal has to come from the file's own mode.
    fs::permissions(SettingsPath(), fs::perms::owner_read);
    CCorvaneConfig config(u"T810");
    ASSERT_TRUE(config.ReadConfig(Root()));
    config.SettingsImage().fill(0);
    EXPECT_FALSE(config.WriteConfig(Root()));
    EXPECT_EQ(ReadBytes(SettingsPath()), Pattern(252, 5));
}

TEST_F(CardTest, CardRootWithTrailingSeparator) {
    // The separator is added without looking at the root's end. POSIX treats the doubled slash as
    // one, so reading and writing through such a root still work.
    EXPECT_EQ(CCorvaneConfig::FilePath("/media/card/", CCorvaneConfig::kSettingsFileName),
              "/media/card//SETUP/config.cfg");
    EXPECT_EQ(CCorvaneConfig::FilePath("", CCorvaneConfig::kClockFileName), "/data_time.cfg");
    WriteBytes(SettingsPath(), Pattern(252, 9));
    CCorvaneConfig config(u"T810");
    EXPECT_TRUE(config.ReadConfig(Root() + "/"));
    EXPECT_TRUE(config.WriteConfig(Root() + "/"));
    EXPECT_EQ(ReadBytes(SettingsPath()), Pattern(252, 9));
}

TEST_F(CardTest, ClockFileHoldsExactlyTheNineteenCharacters) {
    const fs::path clock = root_ / "data_time.cfg";
    // Longer than the new text, so any of the 64 old bytes left behind would show.
    WriteBytes(clock, Pattern(64, 3));
    CCorvaneConfig config(u"T810");
    // Fields are padded with zeros: four digits for the year plus five times a space and two
    // digits make 19 characters.
    const std::u16string text = CCorvaneConfig::FormatDateTime(2012, 3, 5, 19, 4, 9);
    EXPECT_EQ(text, u"2012 03 05 19 04 09");
    ASSERT_TRUE(config.WriteDateTime(Root(), text));
    const std::vector<uint8_t> bytes = ReadBytes(clock);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "2012 03 05 19 04 09");
    EXPECT_EQ(FolderEntries(root_), std::vector<fs::path>{"data_time.cfg"});
}

TEST(CorvaneConfigFields, IndexesRemoveAndApplyTheStoredOffsets) {
    CCorvaneConfig config(u"T810");
    CSDConfig::Image& image = config.SettingsImage();
    image.fill(0x5A);
    config.SetDefaults();
    // Defaults as stored values; indexes shown with the offsets removed.
    const struct {
        const char16_t* name;
        size_t offset;
        int32_t stored;
        int32_t index;
    } defaults[] = {
        {u"se_level", 132, 2, 2},   {u"ti_zone", 192, 9, 21},  {u"re_frame", 148, 1, 1},
        {u"re_quality", 184, 2, 1}, {u"sp_volume", 160, 4, 4}, {u"au_parking", 200, 1, 1},
        {u"pa_slevel", 220, 0, 0},
    };
    for (const auto& d : defaults) {
        SCOPED_TRACE(std::string(d.name, d.name + std::char_traits<char16_t>::length(d.name)));
        EXPECT_EQ(config.Index(d.name), d.index);
        // Assembles the four bytes lowest first, which pins the byte order in the file whatever
        // the host uses.
        const int32_t stored = image[d.offset] | image[d.offset + 1] << 8 |
                               image[d.offset + 2] << 16 | image[d.offset + 3] << 24;
        EXPECT_EQ(stored, d.stored);
    }
    // Kept out of the table because this field has two bytes; a four-byte read would take in the
    // 0x5A filler behind it.
    EXPECT_EQ(config.Index(u"au_enable"), 1);
    EXPECT_EQ(image[176], 1);
    EXPECT_EQ(image[177], 0);
    // Bytes nobody interprets are left alone, the camera number is cleared.
    EXPECT_EQ(image[178], 0x5A);
    EXPECT_EQ(image[0], 0x5A);
    EXPECT_EQ(image[251], 0x5A);
    EXPECT_EQ(config.CameraNumber(), u"");
    // The last byte of the camera number field, bytes 80 to 95: clearing covers its end as well,
    // not just a terminator at the front.
    EXPECT_EQ(image[95], 0);

    // Index 0 is stored as 0 - 12 = -12, in bytes F4 FF FF FF.
    ASSERT_TRUE(config.SetIndex(u"ti_zone", 0));
    EXPECT_EQ(image[192], 0xF4);  // -12
    EXPECT_EQ(image[195], 0xFF);
    // An index of -1 is accepted, since 0 is what gets stored, and it reads back as -1.
    ASSERT_TRUE(config.SetIndex(u"re_quality", -1));
    EXPECT_EQ(image[184], 0);
    EXPECT_EQ(config.Index(u"re_quality"), -1);
    EXPECT_EQ(config.Index(u"ti_zone"), 0);

    // "au_enable" is 16 bits wide: the two bytes after it stay as they were.
    image[178] = 0xAB;
    image[179] = 0xCD;
    ASSERT_TRUE(config.SetIndex(u"au_enable", 0x1234));
    EXPECT_EQ(image[176], 0x34);
    EXPECT_EQ(image[177], 0x12);
    EXPECT_EQ(image[178], 0xAB);
    EXPECT_EQ(image[179], 0xCD);
    // Values that do not fit 16 bits are refused, not truncated; 65536 would otherwise be stored
    // as 0.
    EXPECT_FALSE(config.SetIndex(u"au_enable", 65536));
    EXPECT_FALSE(config.SetIndex(u"au_enable", -1));
    // Taking 12 from this value would fall below the 32-bit range, so the call fails before
    // anything is stored.
    EXPECT_FALSE(config.SetIndex(u"ti_zone", -2147483647));
    EXPECT_EQ(config.Index(u"au_enable"), 0x1234);

    EXPECT_FALSE(config.SetIndex(u"ca_num", 1));
    EXPECT_FALSE(config.SetIndex(u"volume", 1));
    EXPECT_EQ(config.Index(u"volume"), std::nullopt);
    // The seven controls of the table plus au_enable.
    EXPECT_EQ(CCorvaneConfig::IndexControlNames().size(), 8u);
}

TEST(CorvaneConfigFields, CameraNumberStaysInsideItsSixteenBytes) {
    CCorvaneConfig config(u"T810");
    CSDConfig::Image& image = config.SettingsImage();
    image.fill('X');
    // Sixteen bytes have no terminator; reading stops at the end of the field.
    EXPECT_TRUE(config.SetCameraNumber(u"0123456789ABCDEF"));
    EXPECT_EQ(config.CameraNumber(), u"0123456789ABCDEF");
    EXPECT_EQ(image[96], 'X');

    // A shorter text leaves the old tail after its terminator.
    EXPECT_TRUE(config.SetCameraNumber(u"12\uac00"));
    EXPECT_EQ(config.CameraNumber(), u"12\uac00");
    EXPECT_EQ(image[85], 0);
    EXPECT_EQ(image[86], '6');

    // Too long: cut at a character boundary (5 three-byte characters = 15 bytes + zero).
    EXPECT_FALSE(config.SetCameraNumber(u"\uac00\uac01\uac02\uac03\uac04\uac05"));
    EXPECT_EQ(config.CameraNumber(), u"\uac00\uac01\uac02\uac03\uac04");
    EXPECT_EQ(image[95], 0);
    EXPECT_EQ(image[96], 'X');

    // Bytes that are not UTF-8 show as replacement characters.
    image[80] = 'A';
    image[81] = 0xFF;
    image[82] = 'B';
    image[83] = 0;
    EXPECT_EQ(config.CameraNumber(), u"A\uFFFDB");
}

TEST(CorvaneConfigFields, FileErrorMessagesByCause) {
    // An empty message marks causes that are not reported to the user; zero and unlisted causes
    // such as EINVAL get the unspecified text.
    const struct {
        int error;
        const char16_t* message;
    } cases[] = {
        {ENOENT, u"ERROR: File not found"},
        {ENOTDIR, u"ERROR: All or part of the path is invalid."},
        {ENAMETOOLONG, u"ERROR: All or part of the path is invalid."},
        {EMFILE, u"ERROR: The permitted number of open files has been exceeded."},
        {EACCES, u"ERROR: The file could not be accessed."},
        {EROFS, u"ERROR: The file could not be accessed."},
        {EBADF, u"ERROR: Inavlid file handle."},
        {EINVAL, u"ERROR: An unspecified error occurred."},
        {0, u"ERROR: An unspecified error occurred."},
        {ENOSPC, u""},
        {EIO, u""},
        {EBUSY, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCorvaneConfig::FileErrorMessage(c.error), c.message) << c.error;
    }
}

TEST(SetupLists, EntriesOfEveryDropDownListAsTheWindowBuildsThem) {
    const std::u16string description =
        u"<setup>"
        u"<control name='se_level' type='combobox'><list>a</list><list>b</list></control>"
        u"<control name='sp_volume' type='ComboBox'><list>0</list></control>"
        u"<group><control name='sp_volume' type='combobox'><list>1</list></control></group>"
        u"<control name='ti_zone' type='listctrl'><list>x</list></control>"
        u"<control name='sheet' type='sheet'><page name='p'>"
        u"<control name='pa_slevel' type='combobox'><list>l</list><list>m</list><list>h</list>"
        u"</control></page></control>"
        u"<control name='au_enable' type='combobox'/>"
        u"</setup>";
    // Entries of equally named controls add up across nesting levels, so sp_volume gets 1 + 1 = 2.
    // The type is matched without regard to case, other types are left out, and an empty combobox
    // is listed with 0.
    const std::map<std::u16string, int> expected = {
        {u"se_level", 2}, {u"sp_volume", 2}, {u"pa_slevel", 3}, {u"au_enable", 0}};
    EXPECT_EQ(SetupListLengths(description), expected);
    // Text that is not a window description gives an empty map, not an error.
    EXPECT_TRUE(SetupListLengths(u"not a window").empty());
}

}  // namespace
