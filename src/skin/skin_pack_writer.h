#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "skin/crc4.h"

// Builds a skin pack: window descriptions in the first table, named documents in the
// second, each entry's data enciphered with the pack's key. The key stands in the header
// for every reader to use, so it protects nothing; a fixed key only makes builds
// reproducible.
class CSkinPackWriter {
public:
    // A fresh random key.
    CSkinPackWriter();
    explicit CSkinPackWriter(const CRC4::Key& key);

    // Entries keep the order in which they are added. `data` is stored as given (the reader
    // expects UTF-16LE text); the text overloads store UTF-16LE without a byte-order mark.
    // False, with Error() saying why, for a name the record cannot hold.
    bool AddDescription(std::u16string_view name, std::u16string_view text);
    bool AddDocument(std::u16string_view name, std::u16string_view text);
    bool AddDescriptionData(std::u16string_view name, std::string_view data);
    bool AddDocumentData(std::u16string_view name, std::string_view data);

    // The whole pack as it would be written to a file whose own name is `fileName`; empty
    // when the name or the data cannot be stored, with Error() saying why.
    std::vector<uint8_t> Build(std::u16string_view fileName);

    // Writes the pack to `path` through a temporary file in the same folder and a rename,
    // so `path` holds either its former contents or the complete pack.
    bool Write(const std::filesystem::path& path);

    const CRC4::Key& Key() const { return key_; }
    size_t DescriptionCount() const { return descriptions_.size(); }
    size_t DocumentCount() const { return documents_.size(); }
    const std::string& Error() const { return error_; }

private:
    struct Entry {
        std::u16string name;
        std::string data;
    };

    bool Add(std::vector<Entry>& table, std::u16string_view name, std::string data);
    bool CheckName(std::u16string_view name, const char* what);

    CRC4::Key key_{};
    std::vector<Entry> descriptions_;
    std::vector<Entry> documents_;
    std::string error_;
};
