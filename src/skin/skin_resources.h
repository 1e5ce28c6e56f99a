#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "skin/crc4.h"

// The entries of the skin packs loaded by this process: window descriptions (first table of a
// pack) and named documents (second table). Names are folded to lower case when stored and
// when looked up, so lookups ignore case. An entry read from a pack is kept enciphered until it
// is first looked up: the start needs two or three of a pack's entries, and deciphering all of
// them would cost the first window about a millisecond. Used from the user-interface thread
// only, hence no lock.
class CSkinResources {
public:
    // The one store of the process; it lives until exit.
    static CSkinResources& Instance();

    CSkinResources() = default;
    CSkinResources(const CSkinResources&) = delete;
    CSkinResources& operator=(const CSkinResources&) = delete;

    // `text` is the entry's UTF-16 code units followed by at least one zero unit. A later
    // entry of the same folded name replaces the earlier one, whose text pointers die with it.
    void AddDescription(std::u16string_view name, std::vector<char16_t> text);
    void AddDocument(std::u16string_view name, std::vector<char16_t> text);
    // The same for an entry whose first `size` bytes are still enciphered with `key`; they are
    // deciphered when the entry is first looked up.
    void AddSealedDescription(std::u16string_view name, std::vector<char16_t> text, size_t size,
                              const CRC4::Key& key);
    void AddSealedDocument(std::u16string_view name, std::vector<char16_t> text, size_t size,
                           const CRC4::Key& key);

    // Zero-terminated text of the entry, past a leading byte-order mark; null when absent.
    // The pointer stays valid until the entry is replaced or the store is cleared.
    const char16_t* FindDescription(std::u16string_view name) const;
    const char16_t* FindDocument(std::u16string_view name) const;

    // Stored (folded) names in their sorted order.
    std::vector<std::u16string> DescriptionNames() const;
    std::vector<std::u16string> DocumentNames() const;

    // How many entries are still enciphered, none of them looked up yet.
    size_t SealedEntries() const;

    // Drops every entry, invalidating every text pointer handed out; for tests and tools.
    void Clear();

private:
    struct Entry {
        std::vector<char16_t> text;
        size_t sealedBytes = 0;  // 0 once deciphered (or never enciphered)
        CRC4::Key key{};
    };
    using Table = std::map<std::u16string, Entry>;

    static void Add(Table& table, std::u16string_view name, Entry entry);
    static const char16_t* Find(Table& table, std::u16string_view name);
    static std::vector<std::u16string> Names(const Table& table);
    static size_t Sealed(const Table& table);

    // Lookups decipher on first use, which changes no entry's text as a caller sees it.
    mutable Table descriptions_;
    mutable Table documents_;
};

// Reads the pack at `path` into CSkinResources::Instance(); true when the whole pack was
// read. Shows no message: entries read before a failure stay in the store.
bool LoadSkinPack(const std::filesystem::path& path);

// Lookups in CSkinResources::Instance().
const char16_t* FindDescription(std::u16string_view name);
const char16_t* FindDocument(std::u16string_view name);
