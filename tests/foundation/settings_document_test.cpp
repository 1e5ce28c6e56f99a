/*
 * Checks how SettingsDocument reads and writes registry-style text: section headers in brackets,
 * each followed by name=value lines. A table of small inputs drives Parse and Find, where a
 * missing result matters as much as a value that is found. The other tests send values through Set
 * and Serialize, then parse the output with a second document, so that writer and reader are held
 * to the same escaping. Documents are local to a test or a table row, so no state passes between
 * them.
 */
#include "foundation/settings_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr char16_t kUser[] = u"HKEY_CURRENT_USER";

SettingsValue Dword(uint32_t value) {
    return SettingsValue{SettingsValueType::Dword, value, {}};
}
SettingsValue Text(std::u16string value) {
    return SettingsValue{SettingsValueType::Text, 0, std::move(value)};
}

struct FindCase {
    const char* what;
    const char* file;
    const char16_t* subkey;
    const char16_t* name;
    // Without a value here, Find must return null: the line was dropped or belongs to another key,
    // and neither zero nor an empty text may stand in for it.
    std::optional<SettingsValue> expected;
};

// Digits are read as hexadecimal: 00000064 gives 100 and 1a gives 26, while nine digits or none
// drop the line. When a name or a section is repeated, the first value of a name wins and later
// sections only add names still missing. A malformed header also ends the section above it, so the
// value that follows is not credited to S.
const FindCase kFindCases[] = {
    {"dword", "[HKEY_CURRENT_USER\\Software\\M]\n\"Volume\"=dword:00000064\n", u"Software\\M",
     u"Volume", Dword(100)},
    {"paths and names ignore case", "[hkey_current_user\\SOFTWARE\\m]\n\"VOLUME\"=DWORD:fFfFfFfF\n",
     u"software\\M", u"volume", Dword(0xFFFFFFFF)},
    {"short hex", "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:1a\n", u"S", u"v", Dword(26)},
    {"text with escapes",
     "[HKEY_CURRENT_USER\\S]\n\"Skin\"=\"a\\\\b \\\"q\\\" \\n\\r\xEC\x8A\xA4\"\n", u"S", u"Skin",
     Text(u"a\\b \"q\" \n\r\uC2A4")},
    {"unnamed value", "[HKEY_CURRENT_USER\\S]\n@=\"d\"\n", u"S", u"", Text(u"d")},
    {"blanks around the equals sign and CR LF lines",
     "[HKEY_CURRENT_USER\\S]\r\n  \"v\" =\tdword:00000002  \r\n", u"S", u"v", Dword(2)},
    {"byte order mark", "\xEF\xBB\xBF[HKEY_CURRENT_USER\\S]\n\"v\"=dword:3\n", u"S", u"v",
     Dword(3)},
    {"doubled backslashes name the same key", "[HKEY_CURRENT_USER\\\\S\\\\\\T\\]\n\"v\"=dword:4\n",
     u"S\\T", u"v", Dword(4)},
    {"root section", "[HKEY_CURRENT_USER]\n\"v\"=dword:5\n", u"", u"v", Dword(5)},
    {"first of a repeated name wins", "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:1\n\"V\"=dword:2\n",
     u"S", u"v", Dword(1)},
    {"repeated section adds what the first lacks",
     "[HKEY_CURRENT_USER\\S]\n\"a\"=dword:1\n[HKEY_CURRENT_USER\\X]\n[hkey_current_user\\s]\n"
     "\"a\"=dword:2\n\"b\"=dword:3\n",
     u"S", u"b", Dword(3)},
    {"other root", "[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:1\n", u"S", u"v", std::nullopt},
    {"nine hex digits", "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:123456789\n", u"S", u"v",
     std::nullopt},
    {"no digits", "[HKEY_CURRENT_USER\\S]\n\"v\"=dword:\n", u"S", u"v", std::nullopt},
    {"other value type", "[HKEY_CURRENT_USER\\S]\n\"v\"=hex:01,00\n", u"S", u"v", std::nullopt},
    {"unterminated text", "[HKEY_CURRENT_USER\\S]\n\"v\"=\"abc\n", u"S", u"v", std::nullopt},
    {"unknown escape", "[HKEY_CURRENT_USER\\S]\n\"v\"=\"a\\qb\"\n", u"S", u"v", std::nullopt},
    {"text followed by more", "[HKEY_CURRENT_USER\\S]\n\"v\"=\"a\" x\n", u"S", u"v", std::nullopt},
    {"value before any section", "\"v\"=dword:1\n[HKEY_CURRENT_USER\\S]\n", u"S", u"v",
     std::nullopt},
    {"value after a malformed header",
     "[HKEY_CURRENT_USER\\S]\n[HKEY_CURRENT_USER\\T\n"
     "\"v\"=dword:1\n",
     u"S", u"v", std::nullopt},
    {"header without root", "[\\S]\n\"v\"=dword:1\n", u"S", u"v", std::nullopt},
    {"comment", "[HKEY_CURRENT_USER\\S]\n;\"v\"=dword:1\n", u"S", u"v", std::nullopt},
};

TEST(SettingsDocumentTest, FindsReadableValuesOnly) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(c.what);
        SettingsDocument document;
        document.Parse(c.file);
        const SettingsValue* found = document.Find(kUser, c.subkey, c.name);
        // A wrong presence ends the whole loop here, so later rows do not run. A wrong value below
        // marks the row and lets the loop go on.
        ASSERT_EQ(found != nullptr, c.expected.has_value());
        if (found != nullptr) {
            EXPECT_EQ(*found, *c.expected);
        }
    }
}

TEST(SettingsDocumentTest, ChangesOnlyTheLinesOfTheValuesItSets) {
    // Comments, values of other types, malformed lines and bytes that are not UTF-8 belong to
    // someone else and must come back exactly.
    const std::string original =
        "; kept comment\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Blob\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"Name\"=\"caf\xE9\"\n"
        "garbage \xFF\xFE line\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Mine]\n"
        "\"Volume\"=dword:00000001\n"
        "\"Broken\"=dword:xyz\n"
        "[HKEY_CURRENT_USER\\Software\\Cut\n"
        "\"Orphan\"=dword:00000002\n";
    SettingsDocument document;
    document.Parse(original);

    // A name that exists is rewritten in place, matched without regard to case, and keeps the
    // spelling in the file: VOLUME with 7 changes "Volume"=dword:00000001 to
    // "Volume"=dword:00000007.
    ASSERT_TRUE(document.Set(kUser, u"software\\mine", u"VOLUME", Dword(7)));
    // A new name in an existing section lands right below Volume, above the malformed Broken line,
    // which keeps its bytes.
    ASSERT_TRUE(document.Set(kUser, u"Software\\Mine", u"Skin", Text(u"blue")));
    // An unknown key gets a section at the end of the text, after a blank line. The quote and the
    // final backslash of the value are each written with a backslash in front.
    ASSERT_TRUE(document.Set(kUser, u"Software\\New", u"Model", Text(u"T\"810\\")));
    // The root is part of the key, so the same subkey under another root opens a new section and
    // leaves the 7 alone.
    ASSERT_TRUE(document.Set(u"HKEY_LOCAL_MACHINE", u"Software\\Mine", u"Volume", Dword(9)));

    const std::string expected =
        "; kept comment\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Blob\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"Name\"=\"caf\xE9\"\n"
        "garbage \xFF\xFE line\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Mine]\n"
        "\"Volume\"=dword:00000007\n"
        "\"Skin\"=\"blue\"\n"
        "\"Broken\"=dword:xyz\n"
        "[HKEY_CURRENT_USER\\Software\\Cut\n"
        "\"Orphan\"=dword:00000002\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\New]\n"
        "\"Model\"=\"T\\\"810\\\\\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Mine]\n"
        "\"Volume\"=dword:00000009\n";
    EXPECT_EQ(document.Serialize(), expected);

    SettingsDocument reread;
    reread.Parse(document.Serialize());
    EXPECT_EQ(reread.Entries(), document.Entries());
    EXPECT_EQ(*reread.Find(kUser, u"Software\\Mine", u"skin"), Text(u"blue"));
    EXPECT_EQ(*reread.Find(kUser, u"Software\\New", u"Model"), Text(u"T\"810\\"));
}

TEST(SettingsDocumentTest, SetRefusesWhatALineCannotHoldAndCutsTextsAtNul) {
    SettingsDocument document;
    // A key with a line break or a NUL is refused, and the empty text below shows that a refused
    // call leaves nothing behind, not even a header.
    EXPECT_FALSE(document.Set(kUser, u"S\nT", u"v", Dword(1)));
    // The length of 3 is needed: built from the literal alone, the string would stop at the NUL
    // and become the plain key a.
    EXPECT_FALSE(document.Set(kUser, u"S", std::u16string(u"a\0b", 3), Dword(1)));
    EXPECT_EQ(document.Serialize(), "");

    // Line breaks in names and texts are escaped, so they survive.
    ASSERT_TRUE(document.Set(kUser, u"S", u"two\nlines", Text(std::u16string(u"x\r\ny\0z", 6))));
    SettingsDocument reread;
    reread.Parse(document.Serialize());
    const SettingsValue* found = reread.Find(kUser, u"S", u"two\nlines");
    ASSERT_NE(found, nullptr);
    // Six units went in: x, CR, LF, y, NUL and z. The text is cut at the NUL, so four come back,
    // although Set returned true.
    EXPECT_EQ(found->text, u"x\r\ny");
}

}  // namespace
