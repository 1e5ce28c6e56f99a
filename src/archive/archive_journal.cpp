/*
 * Appends tab-separated lines to a journal file and folds its bytes back into lookup tables. The
 * public append methods each build one line and hand it to AppendLine, which opens the file,
 * writes, flushes and closes it, so no descriptor is held between calls. Read passes the whole
 * file to Parse, which applies the lines in file order, so a later mark overrides an earlier one.
 * The field order in the writers and the field positions in Parse must change together.
 */
#include "archive/archive_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Tabs and line ends may stand in labels and names; they are written as \t and \n.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash is escaped as well, or a text holding a literal backslash followed by t
        // would come back as a tab.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Escaped in one pass: a backslash takes the next character with it, t and n become tab and
// line end, and another character stands for itself, which turns a doubled backslash into one. A
// lone backslash at the end is kept.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits first and unescapes each piece after, so a tab restored inside a value is not taken for a
// separator. Empty fields are kept, so the count tells Parse the shape of a line: four tabs make
// five fields, and an empty line makes one.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Without a further tab the length is far too large, and substr stops at the end of the
        // line.
        fields.push_back(Unescaped(line.substr(start, tab - start)));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

}  // namespace

bool ArchiveJournal::AppendImport(const ImportRecord& import, std::string* error) {
    return AppendLine("import\t" + Escaped(import.id) + '\t' +
                          std::to_string(import.startedSeconds) + '\t' +
                          Escaped(import.card.serial) + '\t' + Escaped(import.card.label),
                      error);
}

bool ArchiveJournal::AppendFile(const std::string& importId, const std::string& relativePath,
                                uint64_t size, const std::string& sha256, std::string* error) {
    return AppendLine("file\t" + Escaped(importId) + '\t' + Escaped(relativePath) + '\t' +
                          std::to_string(size) + '\t' + sha256,
                      error);
}

bool ArchiveJournal::AppendKeep(const std::string& relativePath, bool kept, std::string* error) {
    return AppendLine(std::string(kept ? "keep" : "unkeep") + '\t' + Escaped(relativePath), error);
}

bool ArchiveJournal::AppendPruned(const std::string& relativePath, const std::string& name,
                                  uint64_t size, const std::string& sha256, std::string* error) {
    return AppendLine("pruned\t" + Escaped(relativePath) + '\t' + Escaped(name) + '\t' +
                          std::to_string(size) + '\t' + Escaped(sha256),
                      error);
}

bool ArchiveJournal::AppendLine(const std::string& line, std::string* error) {
    // O_APPEND puts the write at the end of the file; read access is there for the look at the
    // last byte below.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error =
            "Cannot write the archive journal \"" + m_path + "\": " + std::strerror(errno) + ".";
        return false;
    }
    std::string text = line + '\n';
    // A line a kill cut short gets its end first, so it stays one unreadable line.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') {
        text.insert(text.begin(), '\n');
    }
    // A short write counts as a failure, and success is reported only once fsync has returned.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        *error = "Cannot write the archive journal \"" + m_path +
                 "\": " + std::strerror(writeError) + ".";
    }
    return written;
}

ArchiveJournal::Contents ArchiveJournal::Read() const {
    std::ifstream in(m_path, std::ios::binary);
    return Parse(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

ArchiveJournal::Contents ArchiveJournal::Parse(const std::string& all) {
    Contents contents;
    std::set<std::string> seenImports;
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            break;  // cut short by a kill
        }
        const std::vector<std::string> fields = Fields(all.substr(start, end - start));
        start = end + 1;
        if (fields.size() == 5 && fields[0] == "import") {
            // A repeated id keeps the data of its first line.
            if (seenImports.insert(fields[1]).second) {
                ImportRecord import;
                import.id = fields[1];
                import.startedSeconds = std::strtoll(fields[2].c_str(), nullptr, 10);
                import.card.serial = fields[3];
                import.card.label = fields[4];
                contents.imports.push_back(import);
            }
        } else if (fields.size() == 5 && fields[0] == "file") {
            contents.importOf[fields[2]] = fields[1];
        } else if (fields.size() == 2 && fields[0] == "keep") {
            contents.kept.insert(fields[1]);
        } else if (fields.size() == 2 && fields[0] == "unkeep") {
            contents.kept.erase(fields[1]);
        } else if (fields.size() == 5 && fields[0] == "pruned") {
            // The number must fill the field: "12x" stops at the x and is refused. An empty field
            // would pass that test, and strtoull would turn "-1" into a huge number, so both are
            // refused separately.
            char* sizeEnd = nullptr;
            const unsigned long long size = std::strtoull(fields[3].c_str(), &sizeEnd, 10);
            // A size that does not read names no file: better copied again than skipped.
            if (!fields[3].empty() && *sizeEnd == '\0' && fields[3][0] != '-') {
                contents.pruned.emplace(fields[2], static_cast<uint64_t>(size), fields[4]);
            }
        }
    }
    return contents;
}
