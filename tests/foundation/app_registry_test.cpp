/*
 * Checks the settings store CAppRegistry and, at the end, the path splitting of CRegBase. An XML
 * description passed to Load declares keys with types and defaults, Bind ties a program variable
 * to a key and fills it, and the destructor writes the values back. That is why many tests keep
 * the registry in an inner block and look at the stored values only after it. Those checks go
 * through the shared settings backend or the raw file text, not through the class under test.
 */
#include "foundation/app_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/decoder_settings.h"
#include "foundation/reg_value.h"
#include "settings_fixture.h"

namespace {

using Root = SettingsRoot;

// The helpers ask the backend directly. They return nullopt when no value of the requested type
// can be read, which keeps an absent value apart from a stored zero or an empty text.
class AppRegistryTest : public SettingsFileTest {
protected:
    std::optional<uint32_t> StoredDword(std::u16string_view subkey, std::u16string_view name) {
        uint32_t value = 0;
        if (!SettingsBackend::Shared().ReadDword(Root::CurrentUser, subkey, name, value)) {
            return std::nullopt;
        }
        return value;
    }
    std::optional<std::u16string> StoredText(std::u16string_view subkey, std::u16string_view name) {
        std::u16string value;
        if (!SettingsBackend::Shared().ReadText(Root::CurrentUser, subkey, name, value)) {
            return std::nullopt;
        }
        return value;
    }
};

TEST_F(AppRegistryTest, DefaultWordsRootKeysAndSectionsReadAndWriteBack) {
    // The starting values differ from the defaults, so the checks after Bind show that it assigned
    // them. The variables are declared outside the block because the registry reads them again
    // when it is destroyed.
    uint32_t volume = 1;
    std::u16string skin = u"before";
    {
        CAppRegistry registry;
        EXPECT_EQ(registry.BasePath(), u"Software\\");
        registry.Load(
            u"<AppRegistry><key>Skin</key>"
            u"<section name=\"Config\"><key type=\"dword\" default=\"100\">Volume</key>"
            u"</section></AppRegistry>");
        // This description names neither company nor application, so both parts of the path fall
        // back to the default words.
        EXPECT_EQ(registry.BasePath(), u"Software\\MyCompany\\MyAppName");
        EXPECT_EQ(registry.RootKey(), Root::CurrentUser);
        registry.Bind(u"\\Config\\Volume", volume);
        registry.Bind(u"\\Skin", skin);
        EXPECT_EQ(volume, 100u);
        EXPECT_EQ(skin, u"");
        EXPECT_FALSE(FileExists()) << "nothing is written before destruction";
        // Set after Bind and without telling the registry; the destructor still stores it, because
        // Bind keeps hold of the variable and not just its value at that time.
        skin = u"blue.skn";
    }
    EXPECT_EQ(StoredDword(u"Software\\MyCompany\\MyAppName\\Config", u"Volume"), 100u);
    EXPECT_EQ(StoredText(u"Software\\MyCompany\\MyAppName", u"Skin"), u"blue.skn");

    // A second run reads what the first stored.
    volume = 0;
    skin.clear();
    CAppRegistry registry;
    registry.Load(
        u"<AppRegistry><company>Maker</company><appliction>Viewer</appliction>"
        u"<key type=dword default=5>Volume</key></AppRegistry>");
    EXPECT_EQ(registry.BasePath(), u"Software\\Maker\\Viewer");
    // Written after Load and before Bind, in other letter cases than the description uses. Bind
    // then gives 42 and not the default 5, so stored values are looked up at Bind, ignoring case.
    SettingsBackend::Shared().WriteDword(Root::CurrentUser, u"software\\maker\\VIEWER", u"volume",
                                         42);
    registry.Bind(u"\\VOLUME", volume);
    EXPECT_EQ(volume, 42u);
}

TEST_F(AppRegistryTest, TypesAndDefaultsFollowTheDescription) {
    // One declaration and what must be stored for it. For text keys dword is not looked at; for
    // number keys text is null.
    struct KeyCase {
        const char16_t* declaration;
        const char16_t* name;
        bool isText;
        uint32_t dword;
        const char16_t* text;
    };
    // A missing or empty type and "string" in any case give text; dword, int and word give a
    // number. Number defaults skip leading blanks, take a sign and stop at the first other
    // character, so "  +42xyz" is 42 and "abc" is 0. They are held to the signed 32-bit range and
    // stored as its bits: -1 becomes 4294967295, 99999999999 becomes 2147483647, and -99999999999
    // becomes -2147483648, stored as 2147483648.
    const KeyCase cases[] = {
        {u"<key>A</key>", u"A", true, 0, u""},
        {u"<key type=\"\" default=\"x y\">B</key>", u"B", true, 0, u"x y"},
        {u"<key type=\"String\" default=\"7\">C</key>", u"C", true, 0, u"7"},
        {u"<key type=\"STRING\">D</key>", u"D", true, 0, u""},
        {u"<key type=\"dword\" default=\"-1\">E</key>", u"E", false, 4294967295u, nullptr},
        {u"<key type=\"int\" default=\"abc\">F</key>", u"F", false, 0, nullptr},
        {u"<key type=\"word\" default=\"  +42xyz\">G</key>", u"G", false, 42, nullptr},
        {u"<key type=\"dword\">H</key>", u"H", false, 0, nullptr},
        {u"<key type=\"dword\" default=\"\">I</key>", u"I", false, 0, nullptr},
        {u"<key type=\"dword\" default=\"99999999999\">J</key>", u"J", false, 2147483647u, nullptr},
        {u"<key type=\"dword\" default=\"-99999999999\">K</key>", u"K", false, 2147483648u,
         nullptr},
    };
    std::u16string description = u"<AppRegistry><company>M</company><appliction>V</appliction>";
    for (const KeyCase& c : cases) {
        description += c.declaration;
    }
    description += u"</AppRegistry>";
    {
        // Nothing is bound, so what the destructor stores is each key's default.
        CAppRegistry registry;
        registry.Load(description);
    }
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + 1));
        if (c.isText) {
            EXPECT_EQ(StoredText(u"Software\\M\\V", c.name), c.text);
            // Reading a text key as a number must fail, which proves the stored type and not just
            // the contents.
            EXPECT_EQ(StoredDword(u"Software\\M\\V", c.name), std::nullopt);
        } else {
            EXPECT_EQ(StoredDword(u"Software\\M\\V", c.name), c.dword);
        }
    }
}

// Both repeats differ from the first declaration in type as well as in case. Had the second one
// won, Model would be text and binding a number to it would leave model at 0.
TEST_F(AppRegistryTest, FirstDeclarationWinsAndLookupsIgnoreCase) {
    uint32_t model = 0;
    std::u16string skin = u"keep";
    {
        CAppRegistry registry;
        registry.Load(
            u"<r><company>M</company><appliction>V</appliction>"
            u"<key type=dword default=3>Model</key>"
            u"<key default=\"text\">MODEL</key>"
            u"<section name=\"config\"><key>Skin</key></section>"
            u"<section name=\"Config\"><key type=dword default=9>SKIN</key></section></r>");
        registry.Bind(u"\\MODEL", model);
        EXPECT_EQ(model, 3u);
        // The sections "config" and "Config" count as one, so the text key Skin is found and its
        // empty default replaces "keep"; the number 9 is ignored.
        registry.Bind(u"\\Config\\skin", skin);
        EXPECT_EQ(skin, u"");
    }
    // The stored value names keep the case of the first declaration.
    const std::string file = ReadFile();
    // Looks at the raw file because the backend ignores case and could not show which spelling was
    // stored. A number appears there as eight hexadecimal digits.
    EXPECT_NE(file.find("\"Model\"=dword:00000003"), std::string::npos) << file;
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\M\\V\\config]\n\"Skin\"=\"\""),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("MODEL"), std::string::npos) << file;
}

// The file starts with a number, a value the description does not know, and a text where a number
// is declared, so each rule for writing back has a value to act on.
TEST_F(AppRegistryTest, WritesDeclaredKeysOnlyAndUnboundOnesWithTheirDefaults) {
    WriteFile(
        "[HKEY_CURRENT_USER\\Software\\M\\V]\n"
        "\"Volume\"=dword:00000050\n"
        "\"Undeclared\"=\"theirs\"\n"
        "\"Brightness\"=\"not a number\"\n");
    uint32_t undeclared = 77;
    std::u16string wrongType = u"mine";
    uint32_t brightness = 0;
    {
        CAppRegistry registry;
        registry.Load(
            u"<r><company>M</company><appliction>V</appliction>"
            u"<key type=dword default=10>Volume</key>"
            u"<key type=dword default=6>Brightness</key>"
            u"<key type=dword default=1>Rate</key></r>");
        // Binding a key that is not declared leaves the variable alone, even where the file holds
        // a value of that name, and creates nothing on destruction.
        registry.Bind(u"\\Undeclared", undeclared);
        registry.Bind(u"\\Missing", undeclared);
        EXPECT_EQ(undeclared, 77u);
        // A variable of the other type is not bound: it keeps its text.
        registry.Bind(u"\\Rate", wrongType);
        EXPECT_EQ(wrongType, u"mine");
        // A stored value of the other type reads as the default.
        registry.Bind(u"\\Brightness", brightness);
        EXPECT_EQ(brightness, 6u);
        brightness = 8;
    }
    // The stored 0x50, which is 80, is overwritten: a declared key that no variable is bound to
    // goes back to its default.
    EXPECT_EQ(StoredDword(u"Software\\M\\V", u"Volume"), 10u) << "unbound: the default";
    EXPECT_EQ(StoredDword(u"Software\\M\\V", u"Brightness"), 8u);
    // The refused Bind with a text variable leaves the key unbound, so its default of 1 is
    // written.
    EXPECT_EQ(StoredDword(u"Software\\M\\V", u"Rate"), 1u);
    EXPECT_EQ(StoredText(u"Software\\M\\V", u"Undeclared"), u"theirs");
    EXPECT_EQ(StoredDword(u"Software\\M\\V", u"Missing"), std::nullopt);
}

// A reader of a few keys beside the program's own store changes only what it writes now.
TEST_F(AppRegistryTest, AReaderThatWritesOnlyWhenAskedLeavesTheRestAsStored) {
    WriteFile(
        "[HKEY_CURRENT_USER\\Software\\M\\V]\n"
        "\"Volume\"=dword:00000050\n"
        "\"Signature\"=\"old\"\n"
        "\"Skin\"=\"Mine.vrk\"\n");
    std::u16string signature;
    std::u16string skin;
    {
        CAppRegistry registry;
        // Called before Load. From here on the destructor writes nothing by itself, and a value
        // reaches the store only through WriteNow.
        registry.WriteOnlyWhenAsked();
        registry.Load(
            u"<r><company>M</company><appliction>V</appliction>"
            u"<key type=dword default=10>Volume</key>"
            u"<key type=string default=none>Signature</key>"
            u"<key type=string default=Default.vrk>Skin</key>"
            u"<key type=dword default=1>Rate</key></r>");
        registry.Bind(u"\\Signature", signature);
        registry.Bind(u"\\Skin", skin);
        EXPECT_EQ(signature, u"old");
        EXPECT_EQ(skin, u"Mine.vrk");
        signature = u"new";
        skin = u"Changed.vrk";
        // Stores the variable's value at this moment, "new", for this one key. Skin was changed in
        // the same way but is not asked for, so its stored text remains.
        registry.WriteNow(u"\\Signature");
    }
    EXPECT_EQ(StoredText(u"Software\\M\\V", u"Signature"), u"new");
    EXPECT_EQ(StoredText(u"Software\\M\\V", u"Skin"), u"Mine.vrk") << "bound, not asked";
    EXPECT_EQ(StoredDword(u"Software\\M\\V", u"Volume"), 0x50u) << "unbound: as stored";
    // A declared key that was not in the file is not created with its default in this mode.
    EXPECT_EQ(StoredDword(u"Software\\M\\V", u"Rate"), std::nullopt);
}

// The section is not closed before the root's end tag. The keys read up to there count, including
// the one inside the open section, and Load still returns true.
TEST_F(AppRegistryTest, ADamagedDescriptionDeclaresWhatWasParsed) {
    {
        CAppRegistry registry;
        EXPECT_TRUE(
            registry.Load(u"<r><company>M</company><appliction>V</appliction><key>First</key>"
                          u"<section name=\"S\"><key type=dword default=2>Second</key></r>"));
    }
    EXPECT_EQ(StoredText(u"Software\\M\\V", u"First"), u"");
    EXPECT_EQ(StoredDword(u"Software\\M\\V\\S", u"Second"), 2u);

    CAppRegistry empty;
    // Text without any element is accepted too; the registry then has the default path.
    EXPECT_TRUE(empty.Load(u"not xml at all"));
    EXPECT_EQ(empty.BasePath(), u"Software\\MyCompany\\MyAppName");
}

// The registry would replace 1 with its default 5 on destruction. With the rename made to fail,
// the destructor must neither throw nor report, and the file must keep its old text exactly.
TEST_F(AppRegistryTest, AFailedWriteIsSkippedSilently) {
    const std::string before = "[HKEY_CURRENT_USER\\Software\\M\\V]\n\"Volume\"=dword:00000001\n";
    WriteFile(before);
    SettingsBackend::Shared().InjectFaultForTest(SettingsBackend::Fault::Rename);
    {
        CAppRegistry registry;
        registry.Load(
            u"<r><company>M</company><appliction>V</appliction>"
            u"<key type=dword default=5>Volume</key></r>");
    }
    EXPECT_EQ(ReadFile(), before);
}

// One value is raised from 0 to 1, one lowered from 1 to 0, one created, and one that the settings
// do not cover stays at 9.
TEST_F(AppRegistryTest, DecoderSettingsOverwriteWhatTheDecoderStored) {
    WriteFile(
        "[HKEY_CURRENT_USER\\Software\\GNU\\ffdshow]\n"
        "\"h264\"=dword:00000000\n"
        "\"isWhitelist\"=dword:00000001\n"
        "\"other\"=dword:00000009\n");
    ApplyDecoderSettings();
    EXPECT_EQ(StoredDword(u"Software\\GNU\\ffdshow", u"h264"), 1u);
    EXPECT_EQ(StoredDword(u"Software\\GNU\\ffdshow", u"isWhitelist"), 0u);
    EXPECT_EQ(StoredDword(u"Software\\GNU\\ffdshow", u"multipleInstances"), 0u);
    EXPECT_EQ(StoredDword(u"Software\\GNU\\ffdshow", u"other"), 9u);
}

// The last backslash separates subkey and name. Leading backslashes are dropped, as are extra ones
// before the name, so a run of three there still leaves "Software\A" and "B". A path ending in a
// backslash has an empty name, and one without any has an empty subkey.
TEST(RegValueTest, SplitsTheFullPathIntoSubkeyAndValueName) {
    struct SplitCase {
        const char16_t* fullPath;
        const char16_t* subkey;
        const char16_t* name;
    };
    const SplitCase cases[] = {
        {u"Software\\Maker\\Viewer\\Xml\\Viewer", u"Software\\Maker\\Viewer\\Xml", u"Viewer"},
        {u"\\\\Software\\A\\\\\\B", u"Software\\A", u"B"},
        {u"Software\\A\\", u"Software\\A", u""},
        {u"Alone", u"", u"Alone"},
        {u"\\\\", u"", u""},
    };
    for (const SplitCase& c : cases) {
        const CRegBase value(c.fullPath, Root::CurrentUser);
        EXPECT_EQ(value.SubkeyPath(), c.subkey);
        EXPECT_EQ(value.ValueName(), c.name);
    }
}

}  // namespace
