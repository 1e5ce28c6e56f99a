/*
 * Holds the texts of loaded skin packs in two maps, one for descriptions and one for documents, so
 * the same name may stand in both. LoadSkinPack has a reader fill the shared store, and the free
 * lookup functions read from it. Names are folded on both paths, and lookups return pointers into
 * the stored texts, not copies.
 */
#include "skin/skin_resources.h"

#include <utility>

#include "foundation/text_codec.h"
#include "skin/skin_pack_reader.h"

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

}  // namespace

CSkinResources& CSkinResources::Instance() {
    static CSkinResources store;
    return store;
}

void CSkinResources::AddDescription(std::u16string_view name, std::vector<char16_t> text) {
    Add(descriptions_, name, std::move(text));
}

void CSkinResources::AddDocument(std::u16string_view name, std::vector<char16_t> text) {
    Add(documents_, name, std::move(text));
}

const char16_t* CSkinResources::FindDescription(std::u16string_view name) const {
    return Find(descriptions_, name);
}

const char16_t* CSkinResources::FindDocument(std::u16string_view name) const {
    return Find(documents_, name);
}

std::vector<std::u16string> CSkinResources::DescriptionNames() const {
    return Names(descriptions_);
}

std::vector<std::u16string> CSkinResources::DocumentNames() const {
    return Names(documents_);
}

void CSkinResources::Clear() {
    descriptions_.clear();
    documents_.clear();
}

// Leaves each stored text with at least one unit, so Find can read the first without a length
// check.
void CSkinResources::Add(Table& table, std::u16string_view name, std::vector<char16_t> text) {
    // Callers promise the terminator; a text without one would be read past its end.
    if (text.empty() || text.back() != u'\0') {
        text.push_back(u'\0');
    }
    table.insert_or_assign(FoldCase(name), std::move(text));
}

const char16_t* CSkinResources::Find(const Table& table, std::u16string_view name) {
    const auto found = table.find(FoldCase(name));
    if (found == table.end()) {
        return nullptr;
    }
    const char16_t* text = found->second.data();
    // The mark is skipped, not removed: FEFF 0041 0000 gives a pointer to 0041, and a text of only
    // the mark reads as empty.
    return *text == kByteOrderMark ? text + 1 : text;
}

std::vector<std::u16string> CSkinResources::Names(const Table& table) {
    std::vector<std::u16string> names;
    names.reserve(table.size());
    for (const auto& entry : table) {
        names.push_back(entry.first);
    }
    return names;
}

// The reader is local, so the pack file is closed on return while the entries live on in the
// store.
bool LoadSkinPack(const std::filesystem::path& path) {
    CSkinPackReader reader(CSkinResources::Instance());
    return reader.Read(path) == CSkinPackReader::kOk;
}

const char16_t* FindDescription(std::u16string_view name) {
    return CSkinResources::Instance().FindDescription(name);
}

const char16_t* FindDocument(std::u16string_view name) {
    return CSkinResources::Instance().FindDocument(name);
}
