/*
 * Turns the text of the kernel's mount and swap tables into plain records, without opening a file
 * itself. ParseMountInfo and ParseSwaps walk the text with ForEachLine, cut each line into fields
 * at blanks, and only then undo the escapes, field by field; unescaping first would let a space
 * inside a path split it in two. The fields are views into the caller's text, while the results
 * own their strings, so the text may go away after the call.
 */
#include "card/mount_info.h"

#include <charconv>

namespace {

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            ++at;
        }
        if (at > start) {
            fields.push_back(line.substr(start, at - start));
        }
    }
    return fields;
}

// The number must fill the whole text: "12" is accepted, "12x", "+12" and "4294967296" are not.
// For "12x" from_chars has already stored 12 when the rest is noticed, so *value counts only when
// the result is true.
bool ParseNumber(std::string_view text, uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && ptr == end;
}

bool ParseDeviceNumber(std::string_view text, uint32_t* major, uint32_t* minor) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    return ParseNumber(text.substr(0, colon), major) && ParseNumber(text.substr(colon + 1), minor);
}

template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line without a newline is still passed on; start then becomes size + 1, which
            // ends the loop.
            end = text.size();
        }
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1];
            const char b = field[i + 2];
            const char c = field[i + 3];
            auto octal = [](char ch) { return ch >= '0' && ch <= '7'; };
            if (octal(a) && octal(b) && octal(c)) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. "\777" would give 511, more than
                // a byte holds, and stays as text.
                const int value = (a - '0') * 64 + (b - '0') * 8 + (c - '0');
                if (value <= 255) {
                    out.push_back(static_cast<char>(value));
                    // Skips the three digits; the loop's own step skips the backslash.
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountInfoEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountInfoEntry> entries;
    ForEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> fields = SplitFields(line);
        // id, parent, major:minor, root, mount point, options, optional fields..., "-",
        // file system type, source, super options.
        if (fields.size() < 8) {
            return;
        }
        // The number of optional fields varies, so the "-" is searched for from index 6 on, just
        // after the options. A mount point named "-" sits at index 4 and is not mistaken for it.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") {
            ++separator;
        }
        if (separator + 2 >= fields.size()) {
            return;
        }
        MountInfoEntry entry;
        uint32_t id = 0;
        uint32_t parent = 0;
        if (!ParseNumber(fields[0], &id) || !ParseNumber(fields[1], &parent) ||
            !ParseDeviceNumber(fields[2], &entry.major, &entry.minor)) {
            return;
        }
        entry.root = UnescapeMountField(fields[3]);
        entry.mountPoint = UnescapeMountField(fields[4]);
        entry.fsType = UnescapeMountField(fields[separator + 1]);
        entry.source = UnescapeMountField(fields[separator + 2]);
        entries.push_back(std::move(entry));
    });
    return entries;
}

std::vector<std::string> ParseSwaps(std::string_view text) {
    std::vector<std::string> names;
    bool header = true;
    ForEachLine(text, [&](std::string_view line) {
        if (header) {
            header = false;
            return;
        }
        const std::vector<std::string_view> fields = SplitFields(line);
        if (!fields.empty()) {
            names.push_back(UnescapeMountField(fields[0]));
        }
    });
    return names;
}
