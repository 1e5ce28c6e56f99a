/*
 * Exercises the settings store against a real file in a temporary folder. A write reads the file,
 * changes only the value concerned and puts a new file in place through a temporary one, so a
 * failure at whatever stage must leave the old contents whole. Batches hold writes back until the
 * outermost one ends and then merge them into the file as it stands at that time. The tests
 * compare whole file contents, since comments, order and foreign lines must survive too.
 */
#include "foundation/settings_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "settings_fixture.h"

namespace {

using Root = SettingsRoot;
using Fault = SettingsBackend::Fault;

class SettingsBackendTest : public SettingsFileTest {
protected:
    // One object shared by the whole process, so a path or fault set in one test would carry over
    // into the next unless it is reset.
    SettingsBackend& backend_ = SettingsBackend::Shared();

    // Counts every entry, hidden ones included, so a forgotten temporary file shows up as a second
    // one.
    size_t FilesInFolder() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(FilePath().parent_path())) {
            ++count;
        }
        return count;
    }
};

TEST_F(SettingsBackendTest, StoresTypedValuesPerRootInAPrivateFile) {
    uint32_t number = 0;
    std::u16string text = u"untouched";
    EXPECT_FALSE(backend_.ReadDword(Root::CurrentUser, u"Software\\M", u"Volume", number));
    EXPECT_FALSE(backend_.ReadText(Root::CurrentUser, u"Software\\M", u"Skin", text));
    // A failed read leaves the caller's variable alone, so callers can put their default in it
    // beforehand.
    EXPECT_EQ(text, u"untouched");

    ASSERT_TRUE(backend_.WriteDword(Root::CurrentUser, u"Software\\M", u"Volume", 100));
    ASSERT_TRUE(backend_.WriteText(Root::CurrentUser, u"Software\\M", u"Skin", u"\uC2A4\"k\\n"));
    ASSERT_TRUE(backend_.WriteDword(Root::LocalMachine, u"SOFTWARE\\Norvik", u"usingDShow", 1));
    EXPECT_EQ(backend_.FilePath(), FilePath());

    EXPECT_TRUE(backend_.ReadDword(Root::CurrentUser, u"software\\m", u"VOLUME", number));
    EXPECT_EQ(number, 100u);
    EXPECT_TRUE(backend_.ReadText(Root::CurrentUser, u"Software\\M", u"Skin", text));
    EXPECT_EQ(text, u"\uC2A4\"k\\n");
    // The roots are separate, and a value of the other type is not read.
    EXPECT_FALSE(backend_.ReadDword(Root::LocalMachine, u"Software\\M", u"Volume", number));
    EXPECT_FALSE(backend_.ReadText(Root::CurrentUser, u"Software\\M", u"Volume", text));
    EXPECT_FALSE(backend_.ReadDword(Root::CurrentUser, u"Software\\M", u"Skin", number));

    // Numbers are written as eight hex digits, so 100 becomes 00000064. Text is UTF-8, with a
    // backslash put before each quote and backslash.
    EXPECT_EQ(ReadFile(),
              "; Settings of the TARK-810 viewer. Values: \"name\"=dword:<hex> or "
              "\"name\"=\"text\".\n\n"
              "[HKEY_CURRENT_USER\\Software\\M]\n"
              "\"Volume\"=dword:00000064\n"
              "\"Skin\"=\"\xEC\x8A\xA4\\\"k\\\\n\"\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvik]\n"
              "\"usingDShow\"=dword:00000001\n");
    struct stat info {};
    ASSERT_EQ(stat(FilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(FilePath().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsBackendTest, FindsTheFileUnderHomeWithoutAnAbsoluteXdgFolder) {
    const char* home = getenv("HOME");
    // Copied at once, because the pointer from getenv may not survive the setenv below.
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", dir_.c_str(), 1);
    // An empty or relative folder counts as not set, just like a missing variable.
    for (const char* xdg : {"", "relative/config"}) {
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(backend_.FilePath(), dir_ / ".config" / "tark810" / "settings.reg");
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(backend_.FilePath(), dir_ / ".config" / "tark810" / "settings.reg");
    backend_.SetFilePath(dir_ / "explicit.reg");
    EXPECT_EQ(backend_.FilePath(), dir_ / "explicit.reg");
    // An empty path returns to the search through the environment; without this the shared backend
    // would keep the explicit file.
    backend_.SetFilePath({});
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SettingsBackendTest, KeepsEverythingItDoesNotWrite) {
    const std::string others =
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Kept\"=\"yes\"\n"
        "\"Blob\"=hex:00,01\n"
        "this line means nothing\n"
        "[HKEY_CURRENT_USER\\Software\\M]\n"
        "\"volume\"=dword:00000001\n";
    WriteFile(others);
    // The value is found although its case differs, and only its number changes: the name keeps
    // the spelling of the file, and lines that cannot be parsed stay where they are.
    ASSERT_TRUE(backend_.WriteDword(Root::CurrentUser, u"Software\\M", u"Volume", 2));
    EXPECT_EQ(ReadFile(),
              "[HKEY_CURRENT_USER\\Software\\Other]\n"
              "\"Kept\"=\"yes\"\n"
              "\"Blob\"=hex:00,01\n"
              "this line means nothing\n"
              "[HKEY_CURRENT_USER\\Software\\M]\n"
              "\"volume\"=dword:00000002\n");
}

TEST_F(SettingsBackendTest, AFailedReplacementLeavesTheOldFileAlone) {
    const std::string before = "[HKEY_CURRENT_USER\\Software\\Other]\n\"Kept\"=dword:00000005\n";
    // One fault for each stage of the replacement, from creating the temporary file to renaming
    // it. The old file is written anew each round so that the rounds do not depend on each other.
    for (Fault fault : {Fault::CreateTemporary, Fault::WriteData, Fault::Sync, Fault::Rename}) {
        SCOPED_TRACE(int(fault));
        WriteFile(before);
        backend_.InjectFaultForTest(fault);
        EXPECT_FALSE(backend_.WriteDword(Root::CurrentUser, u"Software\\M", u"Volume", 2));
        EXPECT_FALSE(backend_.LastCommitSucceeded());
        EXPECT_FALSE(backend_.LastCommitError().empty()) << "the cause is kept for the message";
        EXPECT_EQ(ReadFile(), before);
        EXPECT_EQ(FilesInFolder(), 1u) << "temporary file left behind";
    }
    backend_.InjectFaultForTest(Fault::WriteData);
    EXPECT_FALSE(backend_.WriteDword(Root::CurrentUser, u"Software\\M", u"Volume", 2));
    // This fault behaves like a full disk, and the message is the system's own text for it.
    EXPECT_EQ(backend_.LastCommitError(), std::strerror(ENOSPC));
    backend_.InjectFaultForTest(Fault::None);
    // A successful write also clears the error kept from the failed one.
    EXPECT_TRUE(backend_.WriteDword(Root::CurrentUser, u"Software\\M", u"Volume", 2));
    EXPECT_TRUE(backend_.LastCommitSucceeded());
    EXPECT_TRUE(backend_.LastCommitError().empty());
}

TEST_F(SettingsBackendTest, TemporariesOfAKilledWriterGoBeforeTheNextWrite) {
    WriteFile("[HKEY_CURRENT_USER\\S]\n\"v\"=dword:00000001\n");
    // The kernel kills the writer (SIGXFSZ) once its temporary file passes ten bytes, as a
    // crash in the middle of a write would.
    const pid_t child = fork();
    if (child == 0) {
        struct rlimit small {};
        small.rlim_cur = small.rlim_max = 10;
        // An ignored signal would only make the write fail, so the default action, which kills, is
        // set explicitly.
        signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        SettingsBackend writer;
        writer.SetFilePath(FilePath());
        writer.WriteDword(Root::CurrentUser, u"S", u"v", 2);
        // Reached only if the writer survived; the check on the signal then fails. _exit keeps the
        // child from running the test program's own exit code.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(FilesInFolder(), 2u) << "the killed writer left its temporary file";

    const std::filesystem::path folder = FilePath().parent_path();
    // Near misses of a temporary name, which is a dot, the file name, a dot and six letters or
    // digits. In turn: three characters, seven characters, a hyphen, no leading dot and another
    // file's name.
    const char* others[] = {".settings.reg.bak", ".settings.reg.ABCDEFG", ".settings.reg.AB-DEF",
                            "settings.reg.ABCDEF", ".other.reg.ABCDEF"};
    for (const char* name : others) {
        std::ofstream(folder / name) << "keep";
    }
    // This one fits the pattern, so it must go together with the file the killed writer left.
    std::ofstream(folder / ".settings.reg.Zz09aB") << "stale";
    ASSERT_TRUE(backend_.WriteDword(Root::CurrentUser, u"S", u"v", 3));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.insert(entry.path().filename().string());
    }
    std::set<std::string> expected(std::begin(others), std::end(others));
    expected.insert("settings.reg");
    EXPECT_EQ(left, expected);
}

TEST_F(SettingsBackendTest, AReadOnlyFolderFailsTheWriteAndKeepsTheFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the super-user";
    }
    const std::string before = "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:00000001\n";
    WriteFile(before);
    // Without write permission on the folder no temporary file can be created in it.
    ASSERT_EQ(chmod(FilePath().parent_path().c_str(), 0500), 0);
    EXPECT_FALSE(backend_.WriteDword(Root::CurrentUser, u"S", u"v", 2));
    // Restored before the comparison, and also so that the temporary folder can be removed
    // afterwards.
    ASSERT_EQ(chmod(FilePath().parent_path().c_str(), 0700), 0);
    EXPECT_EQ(ReadFile(), before);
}

TEST_F(SettingsBackendTest, AnUnreadableFileIsNeverReplaced) {
    // Something that is not a regular file in the file's place cannot be read, so writing
    // would lose whatever it stands for.
    std::filesystem::create_directories(FilePath() / "inner");
    uint32_t value = 0;
    EXPECT_FALSE(backend_.ReadDword(Root::CurrentUser, u"S", u"v", value));
    EXPECT_FALSE(backend_.WriteDword(Root::CurrentUser, u"S", u"v", 1));
    EXPECT_TRUE(std::filesystem::is_directory(FilePath() / "inner"));

    // Neither can a file that is far too large to be a settings file.
    std::filesystem::remove_all(FilePath());
    {
        std::ofstream big(FilePath(), std::ios::binary);
        big << "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:00000001\n";
    }
    // Growing the file leaves its first lines valid, so it is the size alone that makes the read
    // fail.
    std::filesystem::resize_file(FilePath(), 17u * 1024 * 1024);
    EXPECT_FALSE(backend_.ReadDword(Root::CurrentUser, u"S", u"v", value));
    EXPECT_FALSE(backend_.WriteDword(Root::CurrentUser, u"S", u"v", 2));
    EXPECT_EQ(std::filesystem::file_size(FilePath()), 17u * 1024 * 1024);
}

TEST_F(SettingsBackendTest, ABatchReplacesTheFileOnceAndKeepsValuesWrittenMeanwhile) {
    WriteFile("[HKEY_CURRENT_USER\\S]\n\"a\"=dword:00000001\n");
    {
        SettingsBackend::Batch batch(backend_);
        {
            // Ending the inner batch writes nothing, as the unchanged file below shows.
            SettingsBackend::Batch nested(backend_);
            EXPECT_TRUE(backend_.WriteDword(Root::CurrentUser, u"S", u"a", 2));
        }
        // Inside a batch, true means that the write was accepted, not that it is on disk.
        EXPECT_TRUE(backend_.WriteText(Root::CurrentUser, u"S", u"b", u"x"));
        // Replaces the pending text of the same name. The last write wins along with its type, so
        // the text read below finds nothing.
        EXPECT_TRUE(backend_.WriteDword(Root::CurrentUser, u"S", u"b", 3));
        // Nothing reaches the file before the outermost batch ends, but reads see it.
        EXPECT_EQ(ReadFile(), "[HKEY_CURRENT_USER\\S]\n\"a\"=dword:00000001\n");
        uint32_t value = 0;
        std::u16string text;
        EXPECT_TRUE(backend_.ReadDword(Root::CurrentUser, u"s", u"A", value));
        EXPECT_EQ(value, 2u);
        EXPECT_FALSE(backend_.ReadText(Root::CurrentUser, u"S", u"b", text));
        // Refused at once: a path the file cannot hold.
        EXPECT_FALSE(backend_.WriteDword(Root::CurrentUser, u"S\nT", u"c", 1));

        // Another program writes while the batch is open.
        SettingsBackend other;
        other.SetFilePath(FilePath());
        ASSERT_TRUE(other.WriteText(Root::CurrentUser, u"Software\\Other", u"Kept", u"yes"));
    }
    EXPECT_TRUE(backend_.LastCommitSucceeded());
    // The batch is applied to the file as it is now, not as it was at the start, so the section
    // added meanwhile is kept.
    EXPECT_EQ(ReadFile(),
              "[HKEY_CURRENT_USER\\S]\n"
              "\"a\"=dword:00000002\n"
              "\"b\"=dword:00000003\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\n"
              "\"Kept\"=\"yes\"\n");
}

TEST_F(SettingsBackendTest, WritingWhatIsStoredLeavesTheFileAsItIs) {
    ASSERT_TRUE(backend_.WriteDword(Root::CurrentUser, u"S", u"v", 1));
    struct stat before {};
    ASSERT_EQ(stat(FilePath().c_str(), &before), 0);
    ASSERT_TRUE(backend_.WriteDword(Root::CurrentUser, u"s", u"V", 1));
    struct stat after {};
    ASSERT_EQ(stat(FilePath().c_str(), &after), 0);
    // A replacement puts a new file in place and so changes the inode; the same inode shows that
    // no write took place, even with the names in another case.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(SettingsBackendTest, ReplacesTheTargetOfALinkedFile) {
    const std::filesystem::path real = dir_ / "dotfiles" / "settings.reg";
    std::filesystem::create_directories(real.parent_path());
    std::ofstream(real) << "[HKEY_CURRENT_USER\\S]\n";
    std::filesystem::create_directories(FilePath().parent_path());
    std::filesystem::create_symlink(real, FilePath());
    ASSERT_TRUE(backend_.WriteDword(Root::CurrentUser, u"S", u"v", 1));
    // Renaming over the link itself would turn it into a plain file and leave the linked one out
    // of date.
    EXPECT_TRUE(std::filesystem::is_symlink(FilePath()));
    EXPECT_EQ(ReadFile(), "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:00000001\n");
}

}  // namespace
