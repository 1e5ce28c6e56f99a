/*
 * Holds a settings file as raw lines, so that changing one value leaves the text of the other
 * lines as it was. Parse splits the bytes into lines_, and Index classifies them into info_, with
 * one entry per line at the same position. Find and Entries walk info_ only, while Set edits
 * lines_ and must call Index afterwards to bring the two back in step. Serialize joins lines_
 * again. Lines that cannot be understood are carried along, not dropped.
 */
#include "foundation/settings_document.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "foundation/text_codec.h"

namespace {

// Includes the carriage return, so lines ending in CR LF are understood although Parse cuts only
// at the line feed.
bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsLineSpace(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsLineSpace(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// Subkey paths name the same key however many backslashes separate their components.
std::u16string CanonicalPath(std::u16string_view path) {
    std::u16string out;
    size_t i = 0;
    while (i < path.size()) {
        const size_t end = std::min(path.find(u'\\', i), path.size());
        // Two separators in a row, or one at either end, give an empty component, which is
        // skipped: "\A\\B\" becomes "A\B".
        if (end > i) {
            if (!out.empty()) {
                out += u'\\';
            }
            out.append(path.substr(i, end - i));
        }
        i = end + 1;
    }
    return out;
}

// What the file can hold, as it will read back: unpaired surrogates become U+FFFD.
std::u16string Representable(std::u16string_view text) {
    return Utf8ToUtf16(Utf16ToUtf8(text));
}

// Reads a quoted text at `pos` (on the opening quote) and moves past the closing quote.
bool ParseQuoted(std::string_view line, size_t& pos, std::string& out) {
    // On failure `pos` and `out` may already have changed, so callers must discard both.
    if (pos >= line.size() || line[pos] != '"') {
        return false;
    }
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) {
            return false;
        }
        switch (line[pos++]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            // Only the four escapes that AppendQuoted writes are known. Any other makes the whole
            // line an ordinary one, which is kept but not addressable.
            default:
                return false;
        }
    }
    return false;
}

// Line breaks are escaped because a raw one would split the value over two lines of the file.
// Working byte by byte is sound, since these ASCII codes never occur inside a multi-byte UTF-8
// sequence.
void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    for (char c : Utf16ToUtf8(text)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

bool ParseHexDword(std::string_view digits, uint32_t& value) {
    // Eight hexadecimal digits fill 32 bits exactly, so the shifts below cannot lose any.
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    value = 0;
    for (char c : digits) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = uint32_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = uint32_t(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = uint32_t(c - 'A' + 10);
        } else {
            return false;
        }
        // For "1F" the value goes from 1 to 1 * 16 + 15 = 31.
        value = (value << 4) | digit;
    }
    return true;
}

// Only `text` is folded, so the prefix has to be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Produces the form that Classify reads back: the name Size with the number 31 gives
// "Size"=dword:0000001f. An empty name is written as @ without quotes.
std::string FormatValueLine(std::u16string_view name, const SettingsValue& value) {
    std::string line;
    if (name.empty()) {
        line += '@';
    } else {
        AppendQuoted(line, name);
    }
    line += '=';
    if (value.type == SettingsValueType::Dword) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08x", unsigned(value.dword));
        line += "dword:";
        line += digits;
    } else {
        AppendQuoted(line, value.text);
    }
    return line;
}

bool HasLineBreakOrNul(std::u16string_view text) {
    // The length is given explicitly because the view would otherwise end at the NUL and not
    // search for it.
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

}  // namespace

// The common form in which sections are compared, without regard to case or repeated backslashes.
// With an empty subkey the key is the folded root and one backslash, the same as for a header that
// names only the root.
std::u16string SettingsDocument::SectionKey(std::u16string_view root, std::u16string_view subkey) {
    std::u16string key = FoldCase(root);
    key += u'\\';
    key += FoldCase(CanonicalPath(subkey));
    return key;
}

// Returning `info` as constructed marks an ordinary line: blank, a comment or malformed. The kind
// becomes Value only at the very end, so a half-parsed value never counts as one.
SettingsDocument::LineInfo SettingsDocument::Classify(std::string_view rawLine) {
    LineInfo info;
    const std::string_view line = Trimmed(rawLine);
    if (line.empty()) {
        return info;
    }
    if (line.front() == '[') {
        // Assumed bad until proven good, because even a malformed header has to end the section
        // before it.
        info.kind = LineKind::BadHeader;
        if (line.size() < 2 || line.back() != ']') {
            return info;
        }
        const std::u16string inner = Utf8ToUtf16(line.substr(1, line.size() - 2));
        const size_t slash = std::min(inner.find(u'\\'), inner.size());
        // The root is missing, as in "[]" or "[\A]".
        if (slash == 0) {
            return info;
        }
        info.kind = LineKind::Header;
        // The first backslash divides root from subkey: "[R\A\B]" gives R and A\B.
        info.key = SectionKey(std::u16string_view(inner).substr(0, slash),
                              slash < inner.size() ? std::u16string_view(inner).substr(slash + 1)
                                                   : std::u16string_view());
        return info;
    }

    size_t pos = 0;
    std::string name;
    // The @ sign stands for the value with an empty name.
    if (line.front() == '@') {
        pos = 1;
    } else if (line.front() != '"' || !ParseQuoted(line, pos, name)) {
        return info;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        ++pos;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return info;
    }
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        ++pos;
    }
    const std::string_view data = line.substr(pos);
    SettingsValue value;
    if (StartsWithNoCase(data, "dword:")) {
        // Once the prefix matches, bad digits reject the line; it is not tried as text.
        if (!ParseHexDword(data.substr(6), value.dword)) {
            return info;
        }
        value.type = SettingsValueType::Dword;
    } else {
        std::string text;
        size_t textPos = 0;
        // The closing quote must be the last character, so anything trailing makes the line
        // ordinary.
        if (!ParseQuoted(data, textPos, text) || textPos != data.size()) {
            return info;
        }
        value.type = SettingsValueType::Text;
        value.text = Utf8ToUtf16(text);
    }
    info.kind = LineKind::Value;
    // The name is kept as written for when Set rewrites the line, while the key is its folded form
    // for comparing.
    info.name = Utf8ToUtf16(name);
    info.key = FoldCase(info.name);
    info.value = std::move(value);
    return info;
}

// Rebuilds every entry from scratch, so positions stay right after a line has been inserted.
void SettingsDocument::Index() {
    info_.clear();
    info_.reserve(lines_.size());
    // A value outside any good section cannot be addressed; it stays an ordinary line.
    bool inSection = false;
    for (const std::string& line : lines_) {
        std::string_view text = line;
        // An editor's byte order mark must not turn the first section header into a bad one;
        // it stays in the file as it was.
        if (info_.empty() && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        LineInfo info = Classify(text);
        if (info.kind == LineKind::Header) {
            inSection = true;
        } else if (info.kind == LineKind::BadHeader) {
            inSection = false;
        } else if (info.kind == LineKind::Value && !inSection) {
            // The entry is blanked, not left out, since info_ must keep one entry for each line.
            info = LineInfo{};
        }
        info_.push_back(std::move(info));
    }
}

void SettingsDocument::Parse(std::string_view bytes) {
    lines_.clear();
    size_t start = 0;
    while (start < bytes.size()) {
        // A final line feed ends the last line without starting another: "a\nb\n" gives two lines.
        // A carriage return stays part of its line.
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        lines_.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    Index();
}

// Every line gets a line feed, including a last one that had none when it was parsed.
std::string SettingsDocument::Serialize() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

// Returns the first match in file order; a path may have several sections, and all of them are
// searched. The pointer leads into info_, so the next Parse or Set invalidates it.
const SettingsValue* SettingsDocument::Find(std::u16string_view root, std::u16string_view subkey,
                                            std::u16string_view name) const {
    const std::u16string sectionKey = SectionKey(root, subkey);
    // The name is compared as the file would give it back, so one with an unpaired surrogate finds
    // the value that Set stored for it.
    const std::u16string nameKey = FoldCase(Representable(name));
    bool inMatchingSection = false;
    for (const LineInfo& info : info_) {
        if (info.kind == LineKind::Header || info.kind == LineKind::BadHeader) {
            inMatchingSection = info.kind == LineKind::Header && info.key == sectionKey;
        } else if (info.kind == LineKind::Value && inMatchingSection && info.key == nameKey) {
            return &info.value;
        }
    }
    return nullptr;
}

bool SettingsDocument::Set(std::u16string_view root, std::u16string_view subkey,
                           std::u16string_view name, const SettingsValue& value) {
    // All checks come before the first change, so a refusal leaves the document as it was. Root
    // and subkey go into the header unescaped and must not hold line breaks; in a name they are
    // allowed, because AppendQuoted escapes them.
    if (HasLineBreakOrNul(root) || root.empty() || root.find(u'\\') != std::u16string_view::npos ||
        HasLineBreakOrNul(subkey) || name.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    SettingsValue stored = value;
    if (stored.type == SettingsValueType::Text) {
        // Text is cut at its first NUL, so "ab", NUL, "cd" is stored as "ab".
        stored.text = Representable(stored.text.substr(0, stored.text.find(u'\0')));
    } else {
        stored.text.clear();
    }
    const std::u16string storedName = Representable(name);
    const std::u16string sectionKey = SectionKey(root, subkey);
    const std::u16string nameKey = FoldCase(storedName);

    // New values go after the last value of the first section of that path, so they stay
    // ahead of lines that a malformed header would cut off from the section.
    size_t firstHeader = lines_.size();
    size_t insertAt = lines_.size();
    bool inMatchingSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < info_.size(); ++i) {
        const LineInfo& info = info_[i];
        if (info.kind == LineKind::Header || info.kind == LineKind::BadHeader) {
            inMatchingSection = info.kind == LineKind::Header && info.key == sectionKey;
            // As long as firstHeader equals the line count, no matching section has been seen;
            // later sections of the same path therefore never move the insertion point.
            inFirstSection = inMatchingSection && firstHeader == lines_.size();
            if (inFirstSection) {
                firstHeader = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (info.kind != LineKind::Value || !inMatchingSection) {
            continue;
        }
        // The first match is rewritten in place, the same one that Find returns, even when it lies
        // in a later section of that path.
        if (info.key == nameKey) {
            // The stored name keeps its case, as the registry keeps it.
            lines_[i] = FormatValueLine(info.name, stored);
            Index();
            return true;
        }
        if (inFirstSection) {
            // With the header at index 0, values at 1 and 2 and a blank line at 3, insertAt ends
            // as 3, so the new value goes before the blank line.
            insertAt = i + 1;
        }
    }

    const std::string valueLine = FormatValueLine(storedName, stored);
    if (firstHeader < lines_.size()) {
        lines_.insert(lines_.begin() + std::ptrdiff_t(insertAt), valueLine);
    } else {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines_.empty() && !Trimmed(lines_.back()).empty()) {
            lines_.emplace_back();
        }
        std::string header = "[" + Utf16ToUtf8(root);
        const std::u16string path = CanonicalPath(Representable(subkey));
        // For an empty path the header is just the root in brackets, which Classify gives the same
        // key as the one searched for above.
        if (!path.empty()) {
            header += '\\';
            header += Utf16ToUtf8(path);
        }
        header += ']';
        lines_.push_back(std::move(header));
        lines_.push_back(valueLine);
    }
    Index();
    return true;
}

// Lists the addressable values in file order under their folded keys.
std::vector<SettingsEntry> SettingsDocument::Entries() const {
    std::vector<SettingsEntry> entries;
    std::set<std::pair<std::u16string, std::u16string>> seen;
    const std::u16string* section = nullptr;
    for (const LineInfo& info : info_) {
        if (info.kind == LineKind::Header) {
            section = &info.key;
        } else if (info.kind == LineKind::BadHeader) {
            section = nullptr;
        } else if (info.kind == LineKind::Value && section != nullptr &&
                   seen.emplace(*section, info.key).second) {
            entries.push_back(SettingsEntry{*section, info.key, info.value});
        }
    }
    return entries;
}
