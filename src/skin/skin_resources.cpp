/*
 * Keeps description and document texts in two tables and hands out pointers straight into them.
 * Both tables go through the same static helpers, which fold the name, so adding and finding agree
 * on the key. An entry's sealedBytes is its state: non-zero means the text is still enciphered,
 * and the first lookup deciphers it in place and sets it to zero. The free functions at the end
 * work on the process-wide store.
 */
#include "skin/skin_resources.h"

#include <algorithm>
#include <bit>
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
    Add(descriptions_, name, Entry{std::move(text)});
}

void CSkinResources::AddDocument(std::u16string_view name, std::vector<char16_t> text) {
    Add(documents_, name, Entry{std::move(text)});
}

void CSkinResources::AddSealedDescription(std::u16string_view name, std::vector<char16_t> text,
                                          size_t size, const CRC4::Key& key) {
    Add(descriptions_, name, Entry{std::move(text), size, key});
}

void CSkinResources::AddSealedDocument(std::u16string_view name, std::vector<char16_t> text,
                                       size_t size, const CRC4::Key& key) {
    Add(documents_, name, Entry{std::move(text), size, key});
}

size_t CSkinResources::SealedEntries() const {
    return Sealed(descriptions_) + Sealed(documents_);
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

void CSkinResources::Add(Table& table, std::u16string_view name, Entry entry) {
    std::vector<char16_t>& text = entry.text;
    // Callers promise the terminator; a text without one would be read past its end. The
    // enciphered bytes must lie within the text, before its terminator.
    if (text.empty() || text.back() != u'\0') {
        text.push_back(u'\0');
    }
    // Keeps the terminator out of the enciphered range, so deciphering cannot overwrite it. With
    // four units there is room for 6 bytes: a size of 5 stays, a size of 20 becomes 6.
    entry.sealedBytes = std::min(entry.sealedBytes, (text.size() - 1) * sizeof(char16_t));
    table.insert_or_assign(FoldCase(name), std::move(entry));
}

const char16_t* CSkinResources::Find(Table& table, std::u16string_view name) {
    const auto found = table.find(FoldCase(name));
    if (found == table.end()) {
        return nullptr;
    }
    Entry& entry = found->second;
    if (entry.sealedBytes > 0) {
        CRC4 cipher(entry.key);
        cipher.Process(reinterpret_cast<uint8_t*>(entry.text.data()), entry.sealedBytes);
        // Without this the next lookup would run the cipher over text that is already plain.
        entry.sealedBytes = 0;
        entry.key = {};
        // Pack text is little-endian, so a big-endian machine swaps each unit, after deciphering
        // because the cipher works on the bytes in file order.
        if constexpr (std::endian::native == std::endian::big) {
            for (char16_t& unit : entry.text) {
                unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
            }
        }
    }
    const char16_t* text = entry.text.data();
    // An empty entry gives a pointer to its terminator, not null, so it differs from an absent
    // one.
    return *text == kByteOrderMark ? text + 1 : text;
}

size_t CSkinResources::Sealed(const Table& table) {
    size_t sealed = 0;
    for (const auto& entry : table) {
        sealed += entry.second.sealedBytes > 0;
    }
    return sealed;
}

std::vector<std::u16string> CSkinResources::Names(const Table& table) {
    std::vector<std::u16string> names;
    names.reserve(table.size());
    for (const auto& entry : table) {
        names.push_back(entry.first);
    }
    return names;
}

bool LoadSkinPack(const std::filesystem::path& path) {
    CSkinPackReader reader(CSkinResources::Instance());
    // The reader closes the file on return; entries own their bytes and key, so later lookups do
    // not need it.
    return reader.Read(path) == CSkinPackReader::kOk;
}

const char16_t* FindDescription(std::u16string_view name) {
    return CSkinResources::Instance().FindDescription(name);
}

const char16_t* FindDocument(std::u16string_view name) {
    return CSkinResources::Instance().FindDocument(name);
}
