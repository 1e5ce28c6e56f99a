/*
 * Checks that ReadTextFile turns a file's bytes into UTF-16 text and returns the length in code
 * units, with or without a UTF-16 mark at the start. Each test gets a fresh fixture whose SetUp
 * makes a private temporary directory; Write puts exact bytes there and returns the path to read.
 * The last test also checks the size limit of ReadRegularFile.
 */
#include "foundation/read_text_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/fifo_guard.h"
#include "foundation/regular_file.h"

namespace {

class ReadTextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "read_text_file_XXXXXX").string();
        // mkdtemp fills in the XXXXXX within the string itself, so dir_ can be set only after this
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        std::filesystem::path path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a test reads it. Binary mode keeps them unaltered.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ReadTextFileTest, ReadsUtf16WithoutItsMarkAndDropsAnOddByte) {
    std::u16string text = u"stale";
    // The explicit length keeps the embedded zeros: 2 bytes of mark, 8 for four code units and a
    // lone 0x41 make 11.
    const auto path = Write("wide.xml", std::string("\xFF\xFE<\0a\0\xAC\x20>\0\x41", 11));
    EXPECT_EQ(ReadTextFile(path, text), 4u);
    EXPECT_EQ(text, u"<a\u20AC>");

    EXPECT_EQ(ReadTextFile(Write("mark-only.xml", "\xFF\xFE"), text), 0u);
    EXPECT_TRUE(text.empty());
}

TEST_F(ReadTextFileTest, ReadsBytesLineByLineEndingEachInCrLf) {
    std::u16string text;
    const auto path = Write("narrow.xml", std::string("ab\r\nc\xE9\n\nd\0e", 11));
    // The lines come to 4 + 4 + 2 + 5 = 15 units: the empty line still gets its CR LF, and the
    // zero byte stays inside the last one.
    EXPECT_EQ(ReadTextFile(path, text), 15u);
    EXPECT_EQ(text, std::u16string(u"ab\r\nc\u00E9\r\n\r\nd\0e\r\n", 15));

    EXPECT_EQ(ReadTextFile(Write("one-line.xml", "<a/>\n"), text), 6u);
    EXPECT_EQ(text, u"<a/>\r\n");
}

TEST_F(ReadTextFileTest, EmptyMissingOrUnreadableFilesGiveNothing) {
    std::u16string text = u"stale";
    EXPECT_EQ(ReadTextFile(Write("empty.xml", ""), text), 0u);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(ReadTextFile(dir_ / "missing.xml", text), 0u);
    EXPECT_EQ(ReadTextFile(dir_, text), 0u);
}

TEST_F(ReadTextFileTest, OnlyRegularFilesAreOpened) {
    // A FIFO in the file's place must not hang the reader, nor may a device be read.
    FifoGuard fifo((dir_ / "fifo.xml").string());
    ASSERT_TRUE(fifo.Made());
    std::u16string text;
    EXPECT_EQ(ReadTextFile(dir_ / "fifo.xml", text), 0u);
    EXPECT_EQ(ReadTextFile("/dev/zero", text), 0u);
    EXPECT_FALSE(fifo.Blocked());

    // The limit is inclusive: ten bytes pass with 10 and are refused with 9.
    EXPECT_EQ(ReadRegularFile(Write("ten.bin", "0123456789").string(), 10)->size(), 10u);
    EXPECT_FALSE(ReadRegularFile((dir_ / "ten.bin").string(), 9)) << "over the limit";
}

}  // namespace
