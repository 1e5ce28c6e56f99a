#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text of the settings file, in the layout of a registry export:
//
//   [HKEY_CURRENT_USER\Software\Maker\Viewer]
//   "Volume"=dword:00000064
//   "Skin"="blue\\skin.xml"
//
// Sections name a root and a subkey path, values are DWORDs (hexadecimal) or texts (UTF-8,
// with \\, \", \n and \r escaped), "@" names the unnamed value. Subkey paths and value names
// are compared without regard to case but keep the case they were first stored with.
//
// Every line is kept as its original bytes; a change rewrites only the line of the value it
// changes, or inserts one. So comments, values of other types and lines the reader cannot
// understand survive every rewrite. Values between a malformed section header and the next
// good one belong to no section: they are kept, but not read, and nothing is inserted there.
enum class SettingsValueType : int32_t { Dword = 0, Text = 1 };

struct SettingsValue {
    SettingsValueType type = SettingsValueType::Dword;
    uint32_t dword = 0;
    std::u16string text;

    bool operator==(const SettingsValue&) const = default;
};

// One readable value as a listing gives it: folded section and value name, and the value.
struct SettingsEntry {
    std::u16string sectionKey;
    std::u16string nameKey;
    SettingsValue value;

    bool operator==(const SettingsEntry&) const = default;
};

class SettingsDocument {
public:
    // Replaces the content with the lines of `bytes`. Never fails: what cannot be read is kept
    // as it is.
    void Parse(std::string_view bytes);

    // The file text: every line followed by a line feed.
    std::string Serialize() const;

    // The first readable value of that name in the first sections of that root and path.
    const SettingsValue* Find(std::u16string_view root, std::u16string_view subkey,
                              std::u16string_view name) const;

    // Stores a value, replacing the first readable value of that name or adding it to the
    // section (created at the end when missing). Fails only for a subkey path or value name
    // that the file cannot hold (line breaks, NUL characters). Texts end at their first NUL.
    bool Set(std::u16string_view root, std::u16string_view subkey, std::u16string_view name,
             const SettingsValue& value);

    // Each readable (section, name) once, with the value Find gives, in file order.
    std::vector<SettingsEntry> Entries() const;

    // The folded form under which a section is compared: root, backslash, subkey path with
    // empty components removed.
    static std::u16string SectionKey(std::u16string_view root, std::u16string_view subkey);

private:
    enum class LineKind : int32_t { Other = 0, Header = 1, Value = 2, BadHeader = 3 };

    struct LineInfo {
        LineKind kind = LineKind::Other;
        std::u16string key;   // folded section key (headers) or value name (values)
        std::u16string name;  // values: the name as stored
        SettingsValue value;
    };

    // Classifies every line again after a change.
    void Index();
    static LineInfo Classify(std::string_view line);

    std::vector<std::string> lines_;
    std::vector<LineInfo> info_;
};
