/*
 * Tests for the skin pack format: the cipher, the writer that builds packs, the reader that checks
 * them and the store that answers lookups. The usual path is to build a pack in memory with a
 * fixed key, damage chosen bytes, write it to a temporary directory and read it into a store
 * private to the test. Results are judged by the return code, by the number of entries stored and
 * by the texts looked up. LoadSkinPack and the free Find functions work on the shared
 * CSkinResources instance instead, so that instance is cleared after each fixture test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "skin/crc4.h"
#include "skin/skin_description.h"
#include "skin/skin_pack_reader.h"
#include "skin/skin_pack_writer.h"
#include "skin/skin_resources.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr CRC4::Key kCountingKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// With this key the schedule's j lands on i at step 1 (5 + 1 + 251 = 257).
constexpr CRC4::Key kMeetingKey = {5, 251};

// Enciphering zero bytes yields the key stream itself, because the cipher XORs its stream into the
// buffer in place.
Bytes KeyStream(const CRC4::Key& key, size_t size) {
    Bytes stream(size, 0);
    CRC4 cipher(key);
    cipher.Process(stream.data(), stream.size());
    return stream;
}

// 64-bit FNV-1a: XOR first, then multiply, with unsigned overflow wrapping modulo 2^64. It lets a
// long stream be pinned by one number; swapping the two steps would give different hashes and
// invalidate the expected values below.
uint64_t Fnv1a(const Bytes& bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash;
}

TEST(Crc4Test, AgreesWithTextbookRc4UntilTheIndicesMeetInTheStream) {
    // RFC 6229, 128-bit key 0x0102...10, key stream bytes 0-15: no meeting happens there.
    const Bytes textbook = {0x9a, 0xc7, 0xcc, 0x9a, 0x60, 0x9d, 0x1e, 0xf7,
                            0xb2, 0x93, 0x28, 0x99, 0xcd, 0xe4, 0x1b, 0x97};
    EXPECT_EQ(KeyStream(kCountingKey, 16), textbook);

    // i meets j three times in the first 1024 stream bytes of this key; each meeting clears an
    // element, so the stream is no longer textbook RC4 from there on.
    const Bytes stream = KeyStream(kCountingKey, 1024);
    // A mismatch here while the 16-byte comparison above holds points at the handling of a
    // meeting, not at the basic algorithm.
    EXPECT_EQ(Fnv1a(stream), 0xf6f314dc0f709e9bULL);

    // The stream continues across calls, as an entry may be processed in pieces.
    Bytes pieces(1024, 0);
    // One cipher object must serve both calls, since its indices and state carry the position. The
    // pieces are 100 + 924 = 1024 bytes, so the result is comparable with the stream made in one
    // call.
    CRC4 cipher(kCountingKey);
    cipher.Process(pieces.data(), 100);
    cipher.Process(pieces.data() + 100, 924);
    EXPECT_EQ(pieces, stream);
}

// Step 0 of the schedule gives j = 0 + 0 + 5 = 5 and swaps elements 0 and 5, which leaves element
// 1 holding 1. Step 1 then gives 257 mod 256 = 1, equal to i. A textbook swap of an element with
// itself changes nothing, whereas here the element becomes zero, so the stream differs from its
// first byte.
TEST(Crc4Test, MeetingInTheKeyScheduleClearsTheElement) {
    const Bytes expected = {0x86, 0x7d, 0x68, 0x27, 0xc5, 0x39, 0x3b, 0xa9, 0x80, 0x96, 0xec,
                            0x84, 0x61, 0x79, 0x13, 0x23, 0xd1, 0x97, 0x6f, 0xda, 0xa3, 0x45,
                            0x09, 0x31, 0x2a, 0x63, 0x65, 0x4c, 0x2c, 0x6a, 0x65, 0x04};
    const Bytes textbook = {0x03, 0xf2, 0x24, 0xbc, 0x7a, 0x3c, 0x45, 0x75, 0x08, 0x80, 0x48,
                            0x42, 0xc7, 0x96, 0x90, 0x20, 0x57, 0xa2, 0xd9, 0x5a, 0x3f, 0xde,
                            0xe4, 0x49, 0xf0, 0x01, 0xee, 0x4b, 0xf1, 0x8d, 0x26, 0x05};
    const Bytes stream = KeyStream(kMeetingKey, 32);
    EXPECT_EQ(stream, expected);
    // Guards the test data: were the two vectors equal, the key would no longer show the
    // difference from RC4.
    EXPECT_NE(stream, textbook);
    // The longer run also covers meetings that occur after the first 32 bytes.
    EXPECT_EQ(Fnv1a(KeyStream(kMeetingKey, 4096)), 0x61bb6d778964d5b1ULL);
}

// Little-endian field access on a pack image.
void PutU64(Bytes& bytes, size_t at, uint64_t value) {
    // Byte n takes bits 8n to 8n + 7, so 0x0102 is stored as 02 01 followed by six zeros, whatever
    // the byte order of the host. The caller must leave eight bytes of room at the offset, as
    // nothing is checked.
    for (int n = 0; n < 8; ++n) {
        bytes[at + n] = static_cast<uint8_t>(value >> (8 * n));
    }
}

void PutI32(Bytes& bytes, size_t at, int32_t value) {
    for (int n = 0; n < 4; ++n) {
        // Going through uint32_t makes the shift work on the two's complement bits: -7 becomes
        // 0xFFFFFFF9 and is stored as F9 FF FF FF.
        bytes[at + n] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * n));
    }
}

uint64_t GetU64(const Bytes& bytes, size_t at) {
    uint64_t value = 0;
    // Runs from the highest byte down, so each shift makes room for the next lower byte; this is
    // the inverse of PutU64.
    for (int n = 7; n >= 0; --n) {
        value = (value << 8) | bytes[at + n];
    }
    return value;
}

// Entry records follow the header directly and have a fixed size, so the tests can reach a field
// as record start plus field offset. In SamplePack these two records are the descriptions, and the
// document's record comes after them.
constexpr size_t kRecord0 = SkinPackLayout::kHeaderSize;
constexpr size_t kRecord1 = kRecord0 + SkinPackLayout::kEntrySize;

// Gives each test its own directory and its own store, so neither files nor entries leak from one
// test to the next.
class SkinPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skin-pack-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so the string must be writable and dir_
        // may be set only afterwards. A failed assertion here keeps the test body from running.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload reports failure without throwing, so a cleanup problem does not
        // fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        // LoadSkinPack fills this process-wide instance, and entries left in it would be visible
        // to later tests.
        CSkinResources::Instance().Clear();
    }

    static void WriteFile(const fs::path& path, const Bytes& bytes) {
        // Truncation matters when a loop writes the same name again: a shorter image must not keep
        // the tail of the previous one, since the reader compares the length.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static Bytes ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Two descriptions and one document, built for the file name "skin.vrk".
    static Bytes SamplePack() {
        // The fixed key makes the bytes identical on each call, which lets the tests patch known
        // offsets and compare whole images.
        CSkinPackWriter writer(kMeetingKey);
        writer.AddDescription(u"main_dlg", u"<dialog name=\"main\"/>");
        writer.AddDescription(u"password_dlg", u"<dialog name=\"password\"/>");
        writer.AddDocument(u"map.html", u"<html></html>");
        return writer.Build(u"skin.vrk");
    }

    // Stores the image under the given name and reads it into store_, which is not cleared first,
    // so loops must clear it between cases. The default name is the one the packs are built for;
    // another name fails the header check. The reader is gone on return, yet entries are
    // deciphered at later lookups, so the store has to hold what that needs.
    int ReadPack(const Bytes& bytes, const std::string& name = "skin.vrk") {
        WriteFile(dir_ / name, bytes);
        CSkinPackReader reader(store_);
        return reader.Read(dir_ / name);
    }

    // Maps a null result to a visible marker, because building a string from a null pointer is
    // undefined. It also keeps a missing entry distinct from an empty one. The copy ends at the
    // first zero unit.
    static std::u16string Text(const char16_t* text) {
        return text == nullptr ? u"<absent>" : std::u16string(text);
    }

    fs::path dir_;
    // Separate from CSkinResources::Instance(), so the free Find functions do not see what
    // ReadPack stores here.
    CSkinResources store_;
};

TEST_F(SkinPackTest, WrittenPackReadsBackWithCaseFreeLookups) {
    CSkinPackWriter writer;
    // The text mixes a Latin-1 letter, a CJK character and one outside the basic plane, which
    // takes a surrogate pair, so a loss of either byte of a unit or of half a pair would show.
    ASSERT_TRUE(writer.AddDescription(u"Main_Dlg", u"<dialog>\u00e9\u4e2d\U0001F600</dialog>"));
    ASSERT_TRUE(writer.AddDescription(u"about", u"<about/>"));
    ASSERT_TRUE(writer.AddDocument(u"Map.HTML", u"<html>map</html>"));
    ASSERT_TRUE(writer.Write(dir_ / "Default.vrk")) << writer.Error();

    EXPECT_TRUE(LoadSkinPack(dir_ / "Default.vrk"));
    EXPECT_EQ(Text(FindDescription(u"main_dlg")), u"<dialog>\u00e9\u4e2d\U0001F600</dialog>");
    EXPECT_EQ(Text(FindDescription(u"MAIN_DLG")), u"<dialog>\u00e9\u4e2d\U0001F600</dialog>");
    EXPECT_EQ(Text(FindDescription(u"about")), u"<about/>");
    EXPECT_EQ(Text(FindDocument(u"map.html")), u"<html>map</html>");
    // The two tables are separate name spaces.
    EXPECT_EQ(FindDocument(u"about"), nullptr);
    EXPECT_EQ(FindDescription(u"map.html"), nullptr);
    // Names come back folded to lower case and sorted, not in the order they were added:
    // "Main_Dlg" went in first but is listed second.
    EXPECT_EQ(CSkinResources::Instance().DescriptionNames(),
              (std::vector<std::u16string>{u"about", u"main_dlg"}));
    EXPECT_EQ(CSkinResources::Instance().DocumentNames(), std::vector<std::u16string>{u"map.html"});

    CSkinResources::Instance().Clear();
    EXPECT_EQ(FindDescription(u"about"), nullptr);
}

TEST_F(SkinPackTest, FixedKeyBuildsAreReproducibleAndDefaultKeysFresh) {
    EXPECT_EQ(SamplePack(), SamplePack());
    const Bytes pack = SamplePack();
    // The key is stored unenciphered in the header, so the bytes at its offset equal the key given
    // to the writer.
    EXPECT_EQ(Bytes(pack.begin() + SkinPackLayout::kKeyOffset,
                    pack.begin() + SkinPackLayout::kKeyOffset + 16),
              Bytes(kMeetingKey.begin(), kMeetingKey.end()));
    EXPECT_EQ(GetU64(pack, SkinPackLayout::kLengthOffset), pack.size());
    // Without an explicit key each writer makes its own, so tests that need repeatable bytes must
    // pass one.
    EXPECT_NE(CSkinPackWriter().Key(), CSkinPackWriter().Key());
}

// The header carries the file name and the total length, and both must agree with the file on
// disk. The name comparison is exact, so "Skin.vrk" fails for a pack built as "skin.vrk", unlike
// entry lookups, which ignore case.
TEST_F(SkinPackTest, HeaderMustMatchTheFileButMagicAndMarkerAreNotExamined) {
    const Bytes pack = SamplePack();
    struct Case {
        const char* what;
        std::string fileName;
        std::function<void(Bytes&)> damage;
        int code;
    };
    const std::vector<Case> cases = {
        {"as written", "skin.vrk", [](Bytes&) {}, CSkinPackReader::kOk},
        {"renamed", "other.vrk", [](Bytes&) {}, CSkinPackReader::kCheckFailed},
        {"renamed in letter case only", "Skin.vrk", [](Bytes&) {}, CSkinPackReader::kCheckFailed},
        {"one byte longer", "skin.vrk", [](Bytes& b) { b.push_back(0); },
         CSkinPackReader::kCheckFailed},
        {"one byte shorter", "skin.vrk", [](Bytes& b) { b.pop_back(); },
         CSkinPackReader::kCheckFailed},
        {"name without terminator", "skin.vrk",
         [](Bytes& b) {
             // Fills the whole name field with the UTF-16 unit 'a', low byte first, leaving no
             // zero unit. The reader must stop at the end of the field and reject the name rather
             // than run on into the bytes behind it.
             for (size_t n = 0; n < 2 * SkinPackLayout::kNameUnits; n += 2) {
                 b[SkinPackLayout::kNameOffset + n] = 'a';
                 b[SkinPackLayout::kNameOffset + n + 1] = 0;
             }
         },
         CSkinPackReader::kCheckFailed},
        {"wrong magic and marker", "skin.vrk",
         [](Bytes& b) {
             // The bound is inclusive, so the marker byte itself is overwritten along with
             // everything before it.
             for (size_t n = 0; n <= SkinPackLayout::kMarkerOffset; ++n) {
                 b[n] = 'X';
             }
         },
         CSkinPackReader::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = pack;
        c.damage(bytes);
        EXPECT_EQ(ReadPack(bytes, c.fileName), c.code);
        // A failed header check must happen before anything is stored, hence zero entries; an
        // accepted pack yields the two descriptions.
        EXPECT_EQ(store_.DescriptionNames().size(), c.code == CSkinPackReader::kOk ? 2u : 0u);
        fs::remove(dir_ / c.fileName);
        store_.Clear();
    }
}

// Each case breaks one property of a valid pack and leaves the header check satisfied where the
// target lies further on. Offsets, sizes and counts come straight from the file, so the reader has
// to bound them without overflowing. Contents are not verified: a pack with misplaced but in-range
// data still reads as kOk.
TEST_F(SkinPackTest, DamagedPacksFailWithoutHarm) {
    const Bytes pack = SamplePack();
    const uint64_t length = pack.size();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int code;
        int stored;  // entries in both tables afterwards; -1 when it does not matter
    };
    const std::vector<Case> cases = {
        {"empty file", [](Bytes& b) { b.clear(); }, CSkinPackReader::kReadFailed, 0},
        {"header cut short", [](Bytes& b) { b.resize(SkinPackLayout::kHeaderSize - 1); },
         CSkinPackReader::kReadFailed, 0},
        {"table cut off",
         [](Bytes& b) {
             // Cuts inside the second record. The length field is patched to the new size,
             // otherwise the header check would reject the file before the table is reached. The
             // first record is still whole, yet nothing is stored.
             b.resize(kRecord1 + 100);
             PutU64(b, SkinPackLayout::kLengthOffset, b.size());
         },
         CSkinPackReader::kReadFailed, 0},
        {"huge count", [](Bytes& b) { PutI32(b, SkinPackLayout::kCount1Offset, INT32_MAX); },
         CSkinPackReader::kReadFailed, -1},
        {"huge second count", [](Bytes& b) { PutI32(b, SkinPackLayout::kCount2Offset, INT32_MAX); },
         CSkinPackReader::kReadFailed, -1},
        // Table 2 then starts at the first record, which becomes a document.
        {"negative first count", [](Bytes& b) { PutI32(b, SkinPackLayout::kCount1Offset, -7); },
         CSkinPackReader::kOk, 1},
        {"negative counts",
         [](Bytes& b) {
             PutI32(b, SkinPackLayout::kCount1Offset, INT32_MIN);
             PutI32(b, SkinPackLayout::kCount2Offset, -1);
         },
         CSkinPackReader::kOk, 0},
        {"data starts past the end",
         [&](Bytes& b) { PutU64(b, kRecord0 + SkinPackLayout::kEntryDataOffset, length + 1); },
         CSkinPackReader::kReadFailed, 0},
        {"data ends one byte past the end",
         [&](Bytes& b) {
             // Offset length - 10 plus size 11 ends at length + 1, one past the file. The case
             // after it uses size 10, which ends exactly at length and is accepted, so together
             // they fix the bound.
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataOffset, length - 10);
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataSizeOffset, 11);
         },
         CSkinPackReader::kReadFailed, 0},
        {"data ends at the end",
         [&](Bytes& b) {
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataOffset, length - 10);
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataSizeOffset, 10);
         },
         CSkinPackReader::kOk, 3},
        {"offset and size wrap around",
         [](Bytes& b) {
             // UINT64_MAX + 2 wraps to 1, so a check that merely adds offset and size would see a
             // small, valid end. The comparison must avoid the sum.
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataOffset, UINT64_MAX);
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataSizeOffset, 2);
         },
         CSkinPackReader::kReadFailed, 0},
        {"size of 2 GiB",
         [](Bytes& b) {
             // 2^31 is one more than INT32_MAX and would turn negative in a signed 32-bit size;
             // the next case, 2^64 - 1, would read as -1 in a signed 64-bit one.
             PutU64(b, kRecord0 + SkinPackLayout::kEntryDataSizeOffset, uint64_t{1} << 31);
         },
         CSkinPackReader::kReadFailed, 0},
        {"size of 2^64 - 1",
         [](Bytes& b) { PutU64(b, kRecord0 + SkinPackLayout::kEntryDataSizeOffset, UINT64_MAX); },
         CSkinPackReader::kReadFailed, 0},
        // Entries read before the damaged one stay in the store.
        {"second entry damaged",
         [&](Bytes& b) { PutU64(b, kRecord1 + SkinPackLayout::kEntryDataOffset, length); },
         CSkinPackReader::kReadFailed, 1},
        {"entries sharing their data",
         [](Bytes& b) {
             // Copies offset and size but not the name, so two differently named entries point at
             // the same bytes. Sharing is allowed, and all three entries are stored.
             for (size_t at :
                  {SkinPackLayout::kEntryDataOffset, SkinPackLayout::kEntryDataSizeOffset}) {
                 for (size_t n = 0; n < 8; ++n) {
                     b[kRecord1 + at + n] = b[kRecord0 + at + n];
                 }
             }
         },
         CSkinPackReader::kOk, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = pack;
        c.damage(bytes);
        EXPECT_EQ(ReadPack(bytes), c.code);
        // With a huge count, how many entries are stored before the failure is left open, so those
        // cases check the return code alone.
        if (c.stored >= 0) {
            EXPECT_EQ(store_.DescriptionNames().size() + store_.DocumentNames().size(),
                      static_cast<size_t>(c.stored));
        }
        store_.Clear();
    }
}

// The format has no check on contents, so a wrong key or a shifted offset still reads as kOk. The
// damage shows only when the deciphered text is parsed, and the test requires that such text never
// passes for a window.
TEST_F(SkinPackTest, PacksThatDecipherToGarbageDescribeNoWindow) {
    // Two windows of a realistic size, as a viewer's descriptions are.
    std::u16string first = u"<?xml version=\"1.0\"?>\r\n<dialog src=\"bg.bmp\" width=\"0\">\r\n";
    std::u16string second = u"<dialog width=\"300\" height=\"200\">\r\n";
    for (int i = 0; i < 20; ++i) {
        const std::u16string n(1, static_cast<char16_t>(u'a' + i));
        first += u"\t<control name=\"" + n + u"\" x=\"10\" y=\"20\" visible=\"true\"/>\r\n";
        second += u"\t<text name=\"" + n + u"\">Label</text>\r\n";
    }
    first += u"</dialog>\r\n";
    second += u"</dialog>\r\n";
    CSkinPackWriter writer(kCountingKey);
    writer.AddDescription(u"first", first);
    writer.AddDescription(u"second", second);
    const Bytes pack = writer.Build(u"skin.vrk");
    // Parses into a fresh description on each call, so nothing from an earlier text can influence
    // the answer.
    const auto windowOf = [this](const char16_t* name) {
        CSkinDescription description;
        description.Parse(Text(store_.FindDescription(name)));
        return description.IsWindow();
    };
    // The undamaged pack must give two windows first; otherwise the negative checks below would
    // pass for texts that never described a window.
    ASSERT_EQ(ReadPack(pack), CSkinPackReader::kOk);
    EXPECT_TRUE(windowOf(u"first"));
    EXPECT_TRUE(windowOf(u"second"));
    store_.Clear();

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool firstIsWindow;
    };
    const Case cases[] = {
        {"wrong key", [](Bytes& b) { b[SkinPackLayout::kKeyOffset + 3] ^= 0x40; }, false},
        {"second entry inside the first one's data",
         [](Bytes& b) {
             PutU64(b, kRecord1 + SkinPackLayout::kEntryDataOffset,
                    GetU64(b, kRecord0 + SkinPackLayout::kEntryDataOffset) + 64);
         },
         true},
        {"second entry one byte early",
         [](Bytes& b) {
             const size_t at = kRecord1 + SkinPackLayout::kEntryDataOffset;
             PutU64(b, at, GetU64(b, at) - 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = pack;
        c.damage(bytes);
        ASSERT_EQ(ReadPack(bytes), CSkinPackReader::kOk);
        // A wrong key spoils both entries, while moving the second record's offset leaves the
        // first entry's text intact.
        EXPECT_EQ(windowOf(u"first"), c.firstIsWindow);
        EXPECT_FALSE(windowOf(u"second"));
        store_.Clear();
    }
}

TEST_F(SkinPackTest, OverlappingEntriesAreBoundedByTheBudget) {
    // Many records all naming the whole file would make a small file cost a lot of memory.
    CSkinPackWriter writer(kCountingKey);
    for (int n = 0; n < 8; ++n) {
        // Distinct names matter: equal ones would replace each other in the store and make the
        // final count meaningless.
        writer.AddDescription(u"entry" + std::u16string(1, static_cast<char16_t>(u'0' + n)),
                              std::u16string(100, u'x'));
    }
    Bytes bytes = writer.Build(u"skin.vrk");
    for (size_t n = 0; n < 8; ++n) {
        const size_t record = kRecord0 + n * SkinPackLayout::kEntrySize;
        // Each of the eight records now claims the file from byte 0 to its end, which is in range
        // for each record alone, so only the budget can stop them.
        PutU64(bytes, record + SkinPackLayout::kEntryDataOffset, 0);
        PutU64(bytes, record + SkinPackLayout::kEntryDataSizeOffset, bytes.size());
    }
    WriteFile(dir_ / "skin.vrk", bytes);
    CSkinPackReader reader(store_);
    // A budget of twice the file size lets three whole-file entries through and fails at the
    // fourth; the three already read stay in the store.
    reader.SetOverlapBudget(2 * bytes.size());
    EXPECT_EQ(reader.Read(dir_ / "skin.vrk"), CSkinPackReader::kReadFailed);
    EXPECT_EQ(store_.DescriptionNames().size(), 3u);
}

TEST_F(SkinPackTest, EntryTexts) {
    CSkinPackWriter writer(kCountingKey);
    writer.AddDescription(u"empty", u"");
    writer.AddDescription(u"marked", u"\uFEFF<a/>");
    writer.AddDescription(u"marked_twice", u"\uFEFF\uFEFF<a/>");
    writer.AddDescription(u"plain", u"<b/>");
    writer.AddDescription(u"only_mark", u"\uFEFF");
    // Three raw bytes, 41 00 42, with the length given explicitly because the string would
    // otherwise end at the zero. They form the unit 0x0041 and half a unit, which is completed as
    // 0x0042.
    writer.AddDescriptionData(u"odd", std::string("A\0B", 3));
    writer.AddDescription(u"Twin", u"first");
    writer.AddDescription(u"TWIN", u"second");
    writer.AddDocument(u"twin", u"document");
    writer.AddDocument(u"page", u"\uFEFF<html/>");
    ASSERT_EQ(ReadPack(writer.Build(u"skin.vrk")), CSkinPackReader::kOk);

    // An empty entry is found and yields an empty string, not null; Text would return its marker
    // for null.
    EXPECT_EQ(Text(store_.FindDescription(u"empty")), u"");
    EXPECT_EQ(Text(store_.FindDescription(u"marked")), u"<a/>");
    // Just one leading byte order mark is dropped, so the second stays as part of the text.
    EXPECT_EQ(Text(store_.FindDescription(u"marked_twice")), u"\uFEFF<a/>");
    EXPECT_EQ(Text(store_.FindDescription(u"plain")), u"<b/>");
    EXPECT_EQ(Text(store_.FindDescription(u"only_mark")), u"");
    // An odd last byte is the low half of a final code unit, still zero-terminated.
    const char16_t* odd = store_.FindDescription(u"odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd[0], u'A');
    EXPECT_EQ(odd[1], u'B');
    EXPECT_EQ(odd[2], u'\0');
    for (const char16_t* name : {u"twin", u"Twin", u"TWIN"}) {
        // Names differing only in case are one entry, and the later one wins. The document of the
        // same name is unaffected because it lives in the other table.
        EXPECT_EQ(Text(store_.FindDescription(name)), u"second");
    }
    EXPECT_EQ(Text(store_.FindDocument(u"TWIN")), u"document");
    EXPECT_EQ(Text(store_.FindDocument(u"page")), u"<html/>");
}

// The start looks up two or three entries of a pack; the others stay enciphered until asked
// for, and each reads back whole whenever that is.
TEST_F(SkinPackTest, EntriesAreDecipheredWhenFirstLookedUp) {
    ASSERT_EQ(ReadPack(SamplePack()), CSkinPackReader::kOk);
    EXPECT_EQ(store_.SealedEntries(), 3u);
    EXPECT_EQ(store_.DescriptionNames(),
              (std::vector<std::u16string>{u"main_dlg", u"password_dlg"}));
    // Listing names must not unseal anything, so the count is still 3.
    EXPECT_EQ(store_.SealedEntries(), 3u);

    const char16_t* password = store_.FindDescription(u"Password_Dlg");
    EXPECT_EQ(Text(password), u"<dialog name=\"password\"/>");
    EXPECT_EQ(store_.SealedEntries(), 2u);
    // A second lookup neither deciphers again nor moves the text.
    EXPECT_EQ(store_.FindDescription(u"password_dlg"), password);
    EXPECT_EQ(Text(password), u"<dialog name=\"password\"/>");

    // This name exists only as a document, so the lookup among descriptions fails and leaves the
    // sealed count at 2.
    EXPECT_EQ(store_.FindDescription(u"map.html"), nullptr);
    EXPECT_EQ(store_.SealedEntries(), 2u);
    EXPECT_EQ(Text(store_.FindDocument(u"map.html")), u"<html></html>");
    EXPECT_EQ(Text(store_.FindDescription(u"main_dlg")), u"<dialog name=\"main\"/>");
    EXPECT_EQ(store_.SealedEntries(), 0u);
}

TEST_F(SkinPackTest, EmptyPackLeavesTheStoreUnchanged) {
    // The store takes units with their terminating zero included. Reading a pack adds to the store
    // and does not clear it, so this entry must survive.
    store_.AddDescription(u"kept", std::vector<char16_t>{u'k', u'\0'});
    EXPECT_EQ(ReadPack(CSkinPackWriter(kCountingKey).Build(u"skin.vrk")), CSkinPackReader::kOk);
    EXPECT_EQ(store_.DescriptionNames(), std::vector<std::u16string>{u"kept"});
    EXPECT_TRUE(store_.DocumentNames().empty());
}

TEST_F(SkinPackTest, UnreadablePathsCannotBeOpened) {
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it plainly would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.vrk").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.vrk");
    for (const char* name : {"missing.vrk", "fifo.vrk", "folder.vrk"}) {
        SCOPED_TRACE(name);
        CSkinPackReader reader(store_);
        EXPECT_EQ(reader.Read(dir_ / name), CSkinPackReader::kOpenFailed);
    }
    EXPECT_FALSE(LoadSkinPack(dir_ / "missing.vrk"));
}

TEST_F(SkinPackTest, WriterRefusesNamesTheRecordsCannotHold) {
    CSkinPackWriter writer(kCountingKey);
    // 259 units is the longest name accepted, as the tests at 260 and 259 show; the pack's own
    // file name is held to the same limit. Empty names and names with an embedded zero are refused
    // too, the latter because a zero unit would end the name early.
    EXPECT_FALSE(writer.AddDescription(std::u16string(260, u'n'), u"x"));
    EXPECT_NE(writer.Error().find("at most 259"), std::string::npos) << writer.Error();
    EXPECT_FALSE(writer.AddDocument(u"", u"x"));
    EXPECT_FALSE(writer.AddDocument(std::u16string(u"a\0b", 3), u"x"));
    EXPECT_TRUE(writer.Build(std::u16string(260, u'p')).empty());
    // A refused call must leave the writer as it was, so that later additions still build a valid
    // pack.
    EXPECT_EQ(writer.DescriptionCount() + writer.DocumentCount(), 0u);

    const std::u16string longest(259, u'n');
    ASSERT_TRUE(writer.AddDescription(longest, u"longest"));
    ASSERT_EQ(ReadPack(writer.Build(u"skin.vrk")), CSkinPackReader::kOk);
    EXPECT_EQ(Text(store_.FindDescription(longest)), u"longest");
}

TEST_F(SkinPackTest, WriteReplacesWholeOrLeavesThingsAsTheyWere) {
    const fs::path target = dir_ / "skin.vrk";
    // The old content has a different size and pattern, so the comparison below would show
    // leftovers of it.
    WriteFile(target, Bytes(5000, 0xAA));
    CSkinPackWriter writer(kCountingKey);
    writer.AddDocument(u"page", u"<html/>");
    ASSERT_TRUE(writer.Write(target)) << writer.Error();
    EXPECT_EQ(ReadFile(target), writer.Build(u"skin.vrk"));

    // A directory in the pack's place: the rename fails and no temporary file is left.
    fs::create_directory(dir_ / "busy.vrk");
    // A file inside makes the directory non-empty, and its presence at the end shows that the
    // failed write did not disturb it.
    WriteFile(dir_ / "busy.vrk" / "inside", Bytes(3, 1));
    EXPECT_FALSE(writer.Write(dir_ / "busy.vrk"));
    EXPECT_NE(writer.Error().find("busy.vrk"), std::string::npos);
    EXPECT_FALSE(writer.Write(dir_ / "no-such-folder" / "skin.vrk"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before comparison. Exactly
    // two may remain; a third would be a leftover temporary file.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"busy.vrk", "skin.vrk"}));
    EXPECT_TRUE(fs::exists(dir_ / "busy.vrk" / "inside"));
}

}  // namespace
