#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive_index.h"

// The archive's own record of where its files came from: one line per import and one per file
// once it stands under its final name, appended and flushed before the index hears of it. The
// files and this journal are the truth the index is rebuilt from. A line cut short by a kill is
// ignored on reading, and the next writer starts on a fresh line.
class ArchiveJournal {
public:
    explicit ArchiveJournal(std::string path) : m_path(std::move(path)) {}

    bool AppendImport(const ImportRecord& import, std::string* error);
    bool AppendFile(const std::string& importId, const std::string& relativePath, uint64_t size,
                    const std::string& sha256, std::string* error);
    // The user's keep mark on a file, or its removal.
    bool AppendKeep(const std::string& relativePath, bool kept, std::string* error);
    // A file the quota deletes, written before it goes: the archive remembers what it let go,
    // so that the card which still holds it does not bring it back with the next import.
    bool AppendPruned(const std::string& relativePath, const std::string& name, uint64_t size,
                      const std::string& sha256, std::string* error);

    // What tells one recording file from another: the camera's name, the size and the hash.
    using FileIdentity = std::tuple<std::string, uint64_t, std::string>;

    struct Contents {
        std::vector<ImportRecord> imports;            // in the order written, each id once
        std::map<std::string, std::string> importOf;  // relative path -> the last import's id
        std::set<std::string> kept;                   // relative paths whose last mark is "keep"
        std::set<FileIdentity> pruned;                // files the quota deleted
    };
    // What the journal holds; empty when there is none yet.
    Contents Read() const;
    // The same from the journal's bytes; lines of kinds or shapes it does not know are
    // passed over, so an older or newer journal still reads.
    static Contents Parse(const std::string& text);

private:
    bool AppendLine(const std::string& line, std::string* error);

    std::string m_path;
};
