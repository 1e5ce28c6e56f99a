// The archive's journal is a file anyone with the archive folder can change, and a reindex
// takes the imports, cards and keep marks from it, an import what the quota deleted. Every input
// must read without a fault, and the reading must not depend on what follows a line's end.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "archive/archive_journal.h"

namespace {

bool SameContents(const ArchiveJournal::Contents& a, const ArchiveJournal::Contents& b) {
    if (a.imports.size() != b.imports.size() || a.importOf != b.importOf || a.kept != b.kept ||
        a.pruned != b.pruned) {
        return false;
    }
    for (size_t i = 0; i < a.imports.size(); ++i) {
        if (a.imports[i].id != b.imports[i].id ||
            a.imports[i].card.serial != b.imports[i].card.serial ||
            a.imports[i].card.label != b.imports[i].card.label ||
            a.imports[i].startedSeconds != b.imports[i].startedSeconds) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ArchiveJournal::Contents contents = ArchiveJournal::Parse(text);
    // Unescaping never makes a field longer than the whole text, and an id comes once.
    std::set<std::string> ids;
    for (const ImportRecord& import : contents.imports) {
        if (import.id.size() > size || import.card.serial.size() > size ||
            import.card.label.size() > size || !ids.insert(import.id).second) {
            __builtin_trap();
        }
    }
    for (const std::string& path : contents.kept) {
        if (path.size() > size) {
            __builtin_trap();
        }
    }
    for (const ArchiveJournal::FileIdentity& file : contents.pruned) {
        if (std::get<0>(file).size() > size || std::get<2>(file).size() > size) {
            __builtin_trap();
        }
    }
    // A line a kill cut short changes nothing: what ends without a line end is not read.
    const size_t lastEnd = text.rfind('\n');
    const std::string whole =
        lastEnd == std::string::npos ? std::string() : text.substr(0, lastEnd + 1);
    if (!SameContents(contents, ArchiveJournal::Parse(whole)) ||
        !SameContents(contents, ArchiveJournal::Parse(whole + "keep\tcut sho")) ||
        !SameContents(contents, ArchiveJournal::Parse(whole + "pruned\ta\tb\t12\tcd"))) {
        __builtin_trap();
    }
    return 0;
}
