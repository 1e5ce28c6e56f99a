#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A zip package held in memory: the entries in their order, each with its inflated bytes.
// Reading checks every offset and size against the file and accepts only what a workbook
// package needs (stored and deflated entries on one disk, no zip64, no encryption); writing
// gives the same bytes for the same entries (fixed time stamps, entries in their order).
class ZipArchive {
public:
    // A package beyond these is refused rather than inflated: no report template comes near.
    static constexpr size_t kMaxEntrySize = size_t(64) << 20;
    static constexpr size_t kMaxTotalSize = size_t(64) << 20;
    static constexpr size_t kMaxEntries = 4096;

    struct Entry {
        std::string name;
        std::string data;
    };

    // Replaces the entries with those of `bytes`. False with a reason (a sentence fragment
    // such as "it is no zip package") when the bytes are refused; the entries are then empty.
    bool Read(std::string_view bytes, std::string& reason);
    // The package as zip bytes; false with a reason when an entry is too large for a zip
    // without zip64.
    bool Write(std::string& bytes, std::string& reason) const;

    const std::vector<Entry>& Entries() const { return entries_; }
    // The entry whose name matches without regard to ASCII case, as part names do; or null.
    const Entry* Find(std::string_view name) const;
    // Replaces the data of an entry of that name, or appends a new entry.
    void Put(std::string_view name, std::string data);

private:
    std::vector<Entry> entries_;
};

// Compares part names as packages do: ASCII letters without regard to case.
bool SamePartName(std::string_view a, std::string_view b);
