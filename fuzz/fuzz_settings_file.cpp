// The settings file reader on arbitrary bytes: whatever it reads must come back unchanged
// from a rewrite, also after values were set in an existing and in a new section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/settings_document.h"
#include "foundation/text_codec.h"

namespace {

using EntryMap = std::map<std::pair<std::u16string, std::u16string>, SettingsValue>;

// Leaves out the order of the entries; where a key occurs twice, the first one stays, as emplace
// does not overwrite.
EntryMap Map(const SettingsDocument& document) {
    EntryMap map;
    for (const SettingsEntry& entry : document.Entries()) {
        map.emplace(std::make_pair(entry.sectionKey, entry.nameKey), entry.value);
    }
    return map;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SettingsDocument document;
    document.Parse(bytes);
    const std::string first = document.Serialize();

    SettingsDocument reread;
    reread.Parse(first);
    // The first rewrite may differ from the input bytes, but from then on the text must be stable
    // and hold the same entries.
    Check(reread.Serialize() == first);
    Check(reread.Entries() == document.Entries());

    EntryMap expected = Map(document);
    auto set = [&](std::u16string_view root, std::u16string_view subkey, std::u16string_view name,
                   const SettingsValue& value) {
        // The expected map changes only when the document accepts the value, so a refused one must
        // leave the document as it was. The key is built in the folded form that the entries
        // carry.
        if (document.Set(root, subkey, name, value)) {
            expected[{SettingsDocument::SectionKey(root, subkey), FoldCase(name)}] = value;
        }
    };

    // Into the section of the first readable value, under its folded name.
    if (!expected.empty()) {
        const std::u16string& sectionKey = expected.begin()->first.first;
        const size_t slash = sectionKey.find(u'\\');
        // Cut at the first backslash only: a key of the form a\b\c gives root a and subkey b\c.
        const std::u16string root = sectionKey.substr(0, slash);
        const std::u16string subkey = sectionKey.substr(slash + 1);
        // The input's length serves as the number, so it varies from input to input.
        SettingsValue number{SettingsValueType::Dword, uint32_t(size), {}};
        set(root, subkey, expected.begin()->first.second, number);
        set(root, subkey, u"FuzzAdded", number);
    }
    // The cut at 24 bytes may split a UTF-8 sequence, so the decoder gets broken endings too. The
    // text then ends before its first null character, if it has one.
    std::u16string text = Utf8ToUtf16(bytes.substr(0, 24));
    text = text.substr(0, text.find(u'\0'));
    set(u"HKEY_CURRENT_USER", u"Software\\Fuzz", u"Text",
        SettingsValue{SettingsValueType::Text, 0, text});

    const std::string second = document.Serialize();
    SettingsDocument after;
    after.Parse(second);
    // Compared as maps, since only the values matter here and not where the new ones were placed.
    // Entries that were not set must also have survived.
    Check(Map(after) == expected);
    Check(after.Serialize() == second);
    return 0;
}
