/*
 * Scans XML text directly, without building a tree: a tag is a pair of offsets plus a name and a
 * kind. Next reads one tag at a time, and CheckDocument, Root, ElementEnd and NextChild are built
 * on it. CheckDocument is the one that compares the names of start and end tags, so it should pass
 * before the others are used to navigate. The attribute functions take the text of a single tag
 * and walk it separately. Values are decoded when read and escaped when written.
 */
#include "reports/xml_scan.h"

#include <cstdint>
#include <vector>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Wider than XML's own rule: whatever is neither white space nor one of the delimiters counts, so
// names with non-ASCII UTF-8 bytes pass.
bool IsNameChar(char c) {
    return !IsSpace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'';
}

// Expects a valid code point; DecodeReferences has already refused surrogates and values above
// 0x10ffff. The euro sign, 0x20ac, takes the three-byte branch and gives e2 82 ac.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xc0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(char(0xe0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(char(0x80 | (code & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(char(0x80 | (code & 0x3f)));
    }
}

// A reference it cannot resolve stays as written: only its '&' is copied, and the loop goes on
// with the character after it. Decoding happens once, so "&amp;lt;" becomes "&lt;" and not "<".
std::string DecodeReferences(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        // References are short; looking further would make a run of '&' quadratic.
        const size_t near = raw.substr(i, 13).find(';');
        const size_t semicolon = near == std::string_view::npos ? near : i + near;
        if (semicolon == std::string_view::npos) {
            out.push_back('&');
            continue;
        }
        const std::string_view ref = raw.substr(i + 1, semicolon - i - 1);
        uint32_t code = 0;
        bool known = true;
        if (ref == "amp") {
            code = '&';
        } else if (ref == "lt") {
            code = '<';
        } else if (ref == "gt") {
            code = '>';
        } else if (ref == "quot") {
            code = '"';
        } else if (ref == "apos") {
            code = '\'';
        } else if (ref.size() >= 2 && ref[0] == '#') {
            // Only a small x marks a hexadecimal number. "&#65;" and "&#x41;" both give 65, the
            // letter A.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            known = !digits.empty();
            for (char c : digits) {
                int digit = -1;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                }
                if (digit < 0) {
                    known = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + uint32_t(digit);
                // Checked after each digit, so the value never grows enough to overflow 32 bits,
                // however many digits follow.
                if (code > 0x10ffff) {
                    known = false;
                    break;
                }
            }
            // Null and the surrogate range are not characters that XML can hold, so such a
            // reference stays as text.
            if (code == 0 || (code >= 0xd800 && code <= 0xdfff)) {
                known = false;
            }
        } else {
            known = false;
        }
        if (!known) {
            out.push_back('&');
            continue;
        }
        AppendUtf8(out, code);
        // The loop's own increment then steps over the semicolon.
        i = semicolon;
    }
    return out;
}

// The views point into the tag's text and are valid only as long as it is. `begin` includes the
// leading white space so that cutting begin to end leaves the other attributes properly separated;
// `raw` is the value without quotes, still undecoded.
struct AttributeSpan {
    std::string_view name;
    size_t begin = 0;  // the space before the name
    size_t end = 0;    // one past the closing quote
    std::string_view raw;
};

// Walks the attributes of a well-formed tag's text; false stops early.
template <typename Visit>
void ForEachAttribute(std::string_view tag, Visit visit) {
    // Skips the '<' and then the element name. An end tag has '/' at this place, so the walk finds
    // no attributes in it.
    size_t i = 1;
    while (i < tag.size() && IsNameChar(tag[i])) {
        ++i;
    }
    while (i < tag.size()) {
        const size_t spaceStart = i;
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') {
            return;
        }
        const size_t nameStart = i;
        while (i < tag.size() && IsNameChar(tag[i])) {
            ++i;
        }
        const std::string_view name = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || tag[i] != '=') {
            return;
        }
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return;
        }
        // Only the same kind of quote closes the value, so the other kind may appear inside it.
        const size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos) {
            return;
        }
        AttributeSpan span{name, spaceStart, close + 1, tag.substr(i + 1, close - i - 1)};
        if (!visit(span)) {
            return;
        }
        i = close + 1;
    }
}

}  // namespace

std::string_view XmlLocalName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Keeps the colon, "x:" for "x:row", so that the result can be put straight in front of a local
// name. Without a prefix it is empty.
std::string_view XmlPrefix(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
}

// Finds the next element tag at or after `position` and moves `position` behind it. A false result
// has two meanings that `malformed` tells apart: the end of the text, or text that cannot be read.
// `tag` is written only on success. The text between tags is passed over without being checked.
bool XmlScan::Next(size_t& position, XmlTag& tag, bool& malformed) const {
    malformed = false;
    const std::string_view t = text_;
    while (true) {
        const size_t open = t.find('<', position);
        if (open == std::string_view::npos) {
            position = t.size();
            return false;
        }
        const std::string_view rest = t.substr(open);
        size_t skipTo = std::string_view::npos;
        // A '<' at the very end gets '\0' here, goes on as an element tag and fails below for want
        // of a name.
        const char second = open + 1 < t.size() ? t[open + 1] : '\0';
        if (second != '!' && second != '?') {
            // An element tag: the common case, handled below.
        } else if (rest.starts_with("<!--")) {
            // Starts behind the opening mark, so the dashes of "<!-->" cannot serve as its closing
            // ones too.
            const size_t close = t.find("-->", open + 4);
            skipTo = close == std::string_view::npos ? close : close + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            // Character data may contain '<' as plain text; skipping the section whole keeps that
            // from being read as a tag.
            const size_t close = t.find("]]>", open + 9);
            skipTo = close == std::string_view::npos ? close : close + 3;
        } else if (rest.starts_with("<?")) {
            const size_t close = t.find("?>", open + 2);
            skipTo = close == std::string_view::npos ? close : close + 2;
        } else if (rest.starts_with("<!")) {
            malformed = true;  // a document type declaration, or nonsense
            return false;
        }
        if (second == '!' || second == '?') {
            // The comment, section or instruction never ends, so there is no place to continue
            // from.
            if (skipTo == std::string_view::npos) {
                malformed = true;
                return false;
            }
            position = skipTo;
            continue;
        }

        size_t i = open + 1;
        XmlTag found;
        found.begin = open;
        found.kind = XmlTag::Kind::Start;
        if (i < t.size() && t[i] == '/') {
            found.kind = XmlTag::Kind::End;
            ++i;
        }
        const size_t nameStart = i;
        while (i < t.size() && IsNameChar(t[i])) {
            ++i;
        }
        if (i == nameStart) {
            malformed = true;
            return false;
        }
        found.name = t.substr(nameStart, i - nameStart);
        // Attributes: name = quoted value, separated by white space.
        while (true) {
            // Remembers where the white space began: when nothing was skipped and the tag does not
            // end here, two attributes touch, as in a="1"b="2".
            const size_t before = i;
            while (i < t.size() && IsSpace(t[i])) {
                ++i;
            }
            if (i >= t.size()) {
                malformed = true;
                return false;
            }
            if (t[i] == '>') {
                ++i;
                break;
            }
            if (t[i] == '/' && found.kind == XmlTag::Kind::Start) {
                if (i + 1 < t.size() && t[i + 1] == '>') {
                    found.kind = XmlTag::Kind::Empty;
                    i += 2;
                    break;
                }
                malformed = true;
                return false;
            }
            if (found.kind == XmlTag::Kind::End || i == before) {
                malformed = true;  // attributes in an end tag, or none of the space between
                return false;
            }
            const size_t attributeStart = i;
            while (i < t.size() && IsNameChar(t[i])) {
                ++i;
            }
            if (i == attributeStart) {
                malformed = true;
                return false;
            }
            while (i < t.size() && IsSpace(t[i])) {
                ++i;
            }
            if (i >= t.size() || t[i] != '=') {
                malformed = true;
                return false;
            }
            ++i;
            while (i < t.size() && IsSpace(t[i])) {
                ++i;
            }
            if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) {
                malformed = true;
                return false;
            }
            const size_t close = t.find(t[i], i + 1);
            // XML forbids a bare '<' in a value but allows '>'. That is why the end of a tag is
            // found by walking its attributes and not by searching for the next '>'.
            if (close == std::string_view::npos ||
                t.substr(i + 1, close - i - 1).find('<') != std::string_view::npos) {
                malformed = true;
                return false;
            }
            i = close + 1;
        }
        found.end = i;
        tag = found;
        position = i;
        return true;
    }
}

// Keeps a stack of the open elements' names. An end tag must match the innermost one in full,
// prefix included. Comments and instructions may stand before and after the root. `root` may
// already be filled in when a later error makes the result false, so it counts only on success.
bool XmlScan::CheckDocument(XmlTag& root) const {
    std::vector<std::string_view> open;
    size_t position = 0;
    XmlTag tag;
    bool malformed = false;
    bool haveRoot = false;
    bool rootClosed = false;
    while (Next(position, tag, malformed)) {
        if (rootClosed) {
            return false;  // a second top-level element
        }
        if (open.empty() && !haveRoot) {
            if (tag.kind == XmlTag::Kind::End) {
                return false;
            }
            root = tag;
            haveRoot = true;
        }
        switch (tag.kind) {
            case XmlTag::Kind::Start:
                // Limits how far the stack can grow on deeply nested input.
                if (open.size() >= size_t(kMaxDepth)) {
                    return false;
                }
                open.push_back(tag.name);
                break;
            case XmlTag::Kind::End:
                if (open.empty() || open.back() != tag.name) {
                    return false;
                }
                open.pop_back();
                break;
            case XmlTag::Kind::Empty:
                break;
        }
        // For <a><b/></a> the stack holds "a" after the first tag and still does after <b/>, and
        // </a> empties it. From then on any further tag makes the document invalid.
        rootClosed = haveRoot && open.empty();
    }
    // The loop also ends on unreadable text and at the end of the input, so both have to be told
    // from a complete document here.
    return !malformed && haveRoot && open.empty();
}

bool XmlScan::Root(XmlTag& root) const {
    size_t position = 0;
    bool malformed = false;
    return Next(position, root, malformed) && root.kind != XmlTag::Kind::End;
}

// Counts depth without comparing names, which is enough once CheckDocument has passed. Empty tags
// leave the depth alone. The result is one past the end tag, or npos when there is none or when
// `start` is itself an end tag.
size_t XmlScan::ElementEnd(const XmlTag& start) const {
    if (start.kind == XmlTag::Kind::Empty) {
        return start.end;
    }
    if (start.kind != XmlTag::Kind::Start) {
        return std::string_view::npos;
    }
    int depth = 1;
    size_t position = start.end;
    XmlTag tag;
    bool malformed = false;
    while (Next(position, tag, malformed)) {
        if (tag.kind == XmlTag::Kind::Start) {
            ++depth;
        } else if (tag.kind == XmlTag::Kind::End && --depth == 0) {
            return tag.end;
        }
    }
    return std::string_view::npos;
}

// `position` starts at parent.end, and each call moves it past the whole child, so grandchildren
// are never returned. Finding that end means scanning the child's content, and a caller who then
// walks into the child scans it again. On false, neither `position` nor `child` has changed.
bool XmlScan::NextChild(const XmlTag& parent, size_t& position, XmlTag& child) const {
    if (parent.kind != XmlTag::Kind::Start) {
        return false;
    }
    XmlTag tag;
    bool malformed = false;
    // Between children the next tag is either another child or the end tag of the parent itself,
    // which ends the list.
    if (!Next(position, tag, malformed) || tag.kind == XmlTag::Kind::End) {
        return false;
    }
    const size_t end = ElementEnd(tag);
    if (end == std::string_view::npos) {
        return false;
    }
    child = tag;
    position = end;
    return true;
}

// Returns the first direct child with that name under any prefix. When there is none, or the
// parent is an empty tag, `child` keeps its old value.
bool XmlScan::FindChild(const XmlTag& parent, std::string_view localName, XmlTag& child) const {
    size_t position = parent.end;
    XmlTag tag;
    while (NextChild(parent, position, tag)) {
        if (XmlLocalName(tag.name) == localName) {
            child = tag;
            return true;
        }
    }
    return false;
}

// Matches in three ways. A name with a colon must be equal in full. A plain name matches only an
// attribute without prefix. With `prefixed`, "id" matches "r:id" but neither a bare "id" nor the
// namespace declaration "xmlns:id". `value` is left alone when nothing matches.
bool XmlTagAttribute(std::string_view tagText, std::string_view name, std::string& value,
                     bool prefixed) {
    bool found = false;
    const bool qualified = name.find(':') != std::string_view::npos;
    ForEachAttribute(tagText, [&](const AttributeSpan& span) {
        const bool match =
            qualified
                ? span.name == name
                : (XmlLocalName(span.name) == name &&
                   (prefixed ? !XmlPrefix(span.name).empty() && XmlPrefix(span.name) != "xmlns:"
                             : span.name == name));
        if (match) {
            value = DecodeReferences(span.raw);
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// The offsets count from the start of `tagText`, not of the document. The name is compared in
// full, so a prefixed attribute needs its prefix given.
bool XmlTagAttributeSpan(std::string_view tagText, std::string_view name, size_t& begin,
                         size_t& end) {
    bool found = false;
    ForEachAttribute(tagText, [&](const AttributeSpan& span) {
        if (span.name == name) {
            begin = span.begin;
            end = span.end;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// The result suits element text and values in double quotes. Apostrophes are not escaped, so it
// must not be put between single quotes.
std::string XmlEscape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    for (char c : utf8) {
        // The comparison with 0x20 needs the unsigned value: where char is signed, the bytes of
        // non-ASCII characters are negative and would be dropped as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#13;";  // a bare one would become a line feed when read back
                break;
            default:
                if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    break;  // XML 1.0 has no way to carry these
                }
                out.push_back(c);
        }
    }
    return out;
}
