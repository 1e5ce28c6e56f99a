#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The deciphered entries of the skin packs loaded by this process: window descriptions
// (first table of a pack) and named documents (second table). Names are folded to lower
// case when stored and when looked up, so lookups ignore case. Used from the user-interface
// thread only, hence no lock.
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

    // Zero-terminated text of the entry, past a leading byte-order mark; null when absent.
    // The pointer stays valid until the entry is replaced or the store is cleared.
    const char16_t* FindDescription(std::u16string_view name) const;
    const char16_t* FindDocument(std::u16string_view name) const;

    // Stored (folded) names in their sorted order.
    std::vector<std::u16string> DescriptionNames() const;
    std::vector<std::u16string> DocumentNames() const;

    // Drops every entry, invalidating every text pointer handed out; for tests and tools.
    void Clear();

private:
    using Table = std::map<std::u16string, std::vector<char16_t>>;

    static void Add(Table& table, std::u16string_view name, std::vector<char16_t> text);
    static const char16_t* Find(const Table& table, std::u16string_view name);
    static std::vector<std::u16string> Names(const Table& table);

    Table descriptions_;
    Table documents_;
};

// Reads the pack at `path` into CSkinResources::Instance(); true when the whole pack was
// read. Shows no message: entries read before a failure stay in the store.
bool LoadSkinPack(const std::filesystem::path& path);

// Lookups in CSkinResources::Instance().
const char16_t* FindDescription(std::u16string_view name);
const char16_t* FindDocument(std::u16string_view name);
