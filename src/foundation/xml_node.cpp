#include "foundation/xml_node.h"

#include <algorithm>

// Positions are pointers into a NUL-terminated text. Every scan below stops at the NUL and
// looks at the character after one only once it knows the current one is not the NUL, so no
// input, however truncated, makes the parser read past the end of its text.

namespace {

// White space between tokens: the six characters of the classic C classification.
bool IsSkipSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// White space for trimming texts and values: the wide classification of a Unicode locale.
// A fixed table keeps the result independent of the locale the process happens to run in.
bool IsTrimSpace(char16_t c) {
    if (IsSkipSpace(c)) {
        return true;
    }
    switch (c) {
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return (c >= 0x2000 && c <= 0x200A && c != 0x2007);
    }
}

bool IsBlankAfterTrim(const std::u16string& text) {
    return std::all_of(text.begin(), text.end(), IsTrimSpace);
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

// True when `marker` begins at `p`, letters compared without regard to case.
bool StartsWithNoCase(const char16_t* p, std::u16string_view marker) {
    for (char16_t m : marker) {
        if (*p == 0 || FoldAscii(*p) != FoldAscii(m)) {
            return false;
        }
        ++p;
    }
    return true;
}

bool StartsWith(const char16_t* p, std::u16string_view marker) {
    for (char16_t m : marker) {
        if (*p != m) {
            return false;
        }
        ++p;
    }
    return true;
}

const char16_t* SkipSpace(const char16_t* p) {
    while (*p != 0 && IsSkipSpace(*p)) {
        ++p;
    }
    return p;
}

const char16_t* TextEnd(const char16_t* p) {
    while (*p != 0) {
        ++p;
    }
    return p;
}

// First occurrence of `c` at or after `p`, or nullptr.
const char16_t* FindChar(const char16_t* p, char16_t c) {
    for (; *p != 0; ++p) {
        if (*p == c) {
            return p;
        }
    }
    return nullptr;
}

// First of any of `set` at or after `p`, or nullptr.
const char16_t* FindAnyOf(const char16_t* p, std::u16string_view set) {
    for (; *p != 0; ++p) {
        if (set.find(*p) != std::u16string_view::npos) {
            return p;
        }
    }
    return nullptr;
}

// First `c` at or after `p` that no escape character protects; the NUL if there is none. An
// escape character right before the NUL ends the text.
const char16_t* FindUnescaped(const char16_t* p, char16_t c, char16_t escape) {
    while (*p != 0 && *p != c) {
        if (escape != 0 && *p == escape) {
            ++p;
            if (*p == 0) {
                break;
            }
        }
        ++p;
    }
    return p;
}

// Finds the end marker of an instruction, comment or CDATA section. The first marker
// character must match where the candidate starts; after it, escape characters in the text
// are passed over. Returns the start of the match and sets `after` past it; nullptr if none.
const char16_t* FindEndMarker(const char16_t* p, std::u16string_view marker, char16_t escape,
                              const char16_t*& after) {
    for (; *p != 0; ++p) {
        if (FoldAscii(*p) != FoldAscii(marker[0])) {
            continue;
        }
        const char16_t* q = p + 1;
        size_t matched = 1;
        while (matched < marker.size() && *q != 0) {
            if (escape != 0 && *q == escape) {
                ++q;
                continue;
            }
            if (FoldAscii(*q) != FoldAscii(marker[matched])) {
                break;
            }
            ++q;
            ++matched;
        }
        if (matched == marker.size()) {
            after = q;
            return p;
        }
    }
    return nullptr;
}

// Sets `target` from the stretch [begin, end). An empty (or all white, when trimming) stretch
// leaves `target` as it was. Returns whether it was set.
bool SetText(const char16_t* begin, const char16_t* end, std::u16string& target, bool trim,
             char16_t escape) {
    if (trim) {
        while (begin < end && IsTrimSpace(*begin)) {
            ++begin;
        }
        while (end - begin > 1 && IsTrimSpace(end[-1])) {
            --end;
        }
    }
    if (begin >= end) {
        return false;
    }
    if (escape == 0) {
        target.assign(begin, end);
        return true;
    }
    std::u16string result;
    result.reserve(size_t(end - begin));
    bool afterEscape = false;
    for (const char16_t* p = begin; p < end; ++p) {
        if (*p == escape && !afterEscape) {
            afterEscape = true;
            continue;
        }
        afterEscape = false;
        result.push_back(*p);
    }
    target = std::move(result);
    return true;
}

void SetValue(const char16_t* begin, const char16_t* end, std::u16string& target,
              const XmlParseOptions& options) {
    if (SetText(begin, end, target, options.trim, options.escapeChar) && options.decodeEntities &&
        options.entityTable != nullptr) {
        target = options.entityTable->RefToEntity(target);
    }
}

void RecordError(XmlParseOptions& options, XmlParseError code, const char16_t* position,
                 std::u16string message) {
    if (options.errorOccurred) {
        return;
    }
    options.errorOccurred = true;
    options.errorCode = code;
    options.errorPosition = position;
    options.errorMessage = std::move(message);
}

// Reads the text run at `p` up to the next unescaped "<" (or the end) into `node`'s value and
// returns where it stopped.
const char16_t* ReadTextRun(XmlNode& node, const char16_t* p, const XmlParseOptions& options) {
    const char16_t* end = FindUnescaped(p, u'<', options.escapeChar);
    SetValue(p, end, node.value, options);
    return end;
}

struct SpecialSection {
    std::u16string_view opener;
    std::u16string_view closer;
    XmlNodeKind kind;
    std::u16string_view name;
};

constexpr SpecialSection kComment{u"<!--", u"-->", XmlNodeKind::Comment, u"#COMMENT"};
constexpr SpecialSection kCData{u"<![CDATA[", u"]]>", XmlNodeKind::CData, u"#CDATA"};

enum class SectionResult { NotHere, Skipped, Stored, Failed };

// Consumes a comment or CDATA section at `p`. Inside an element it becomes a child of that
// element (the parent of the node being loaded); before the outermost element it is dropped.
SectionResult ConsumeSection(XmlNode& node, const char16_t*& p, const SpecialSection& section,
                             const XmlParseOptions& options) {
    if (!StartsWithNoCase(p, section.opener)) {
        return SectionResult::NotHere;
    }
    const char16_t* contentBegin = p + section.opener.size();
    const char16_t* after = nullptr;
    const char16_t* contentEnd =
        FindEndMarker(contentBegin, section.closer, options.escapeChar, after);
    if (contentEnd == nullptr) {
        return SectionResult::Failed;
    }
    p = after;
    if (node.parent == nullptr) {
        return SectionResult::Skipped;
    }
    auto stored = std::make_unique<XmlNode>();
    stored->kind = section.kind;
    stored->name = section.name;
    stored->parent = node.parent;
    SetText(contentBegin, contentEnd, stored->value, false, 0);
    node.parent->children.push_back(std::move(stored));
    return SectionResult::Stored;
}

std::u16string Format1(std::u16string_view before, const std::u16string& a,
                       std::u16string_view after) {
    std::u16string s(before);
    s += a;
    s += after;
    return s;
}

const char16_t* LoadNode(XmlNode& node, const char16_t* p, XmlParseOptions& options, int depth);

// Reads the attribute list at `p` (just after the element name). Returns the position of the
// ">" or "/" that ends it, or nullptr on failure.
const char16_t* LoadAttributes(XmlNode& node, const char16_t* p, XmlParseOptions& options) {
    for (;;) {
        p = SkipSpace(p);
        if (*p == 0) {
            return nullptr;
        }
        if (*p == u'>' || *p == u'/') {
            return p;
        }
        const char16_t* nameEnd = FindAnyOf(p, u" =");
        if (nameEnd == nullptr) {
            RecordError(options, XmlParseError::AttributeError, p,
                        Format1(u"<", node.name, u"> attribute has error "));
            return nullptr;
        }
        auto attribute = std::make_unique<XmlAttribute>();
        attribute->parent = &node;
        SetText(p, nameEnd, attribute->name, false, 0);
        XmlAttribute& added = *attribute;
        node.attributes.push_back(std::move(attribute));

        p = SkipSpace(nameEnd);
        if (*p != u'=') {
            continue;
        }
        p = SkipSpace(p + 1);
        if (*p == u'"' || *p == u'\'') {
            const char16_t quote = *p;
            const char16_t* valueBegin = p + 1;
            const char16_t* valueEnd = FindUnescaped(valueBegin, quote, options.escapeChar);
            if (*valueEnd == 0) {
                return nullptr;
            }
            SetValue(valueBegin, valueEnd, added.value, options);
            p = valueEnd + 1;
        } else {
            const char16_t* valueEnd = FindAnyOf(p, u" >");
            if (valueEnd == nullptr) {
                valueEnd = TextEnd(p);
            }
            SetValue(p, valueEnd, added.value, options);
            p = valueEnd;
        }
    }
}

const char16_t* LoadNode(XmlNode& node, const char16_t* p, XmlParseOptions& options, int depth) {
    node.Close();
    if (depth > XmlNode::kMaxDepth) {
        RecordError(options, XmlParseError::NestingTooDeep, p, u"elements are nested too deeply");
        return nullptr;
    }

    // Find the start of the element, passing over instructions, and over comments and CDATA
    // sections that come before the outermost element. After something was passed over, the
    // search for "<" starts again, so an end tag behind it still goes back to the caller.
    for (;;) {
        p = FindChar(p, u'<');
        if (p == nullptr) {
            return nullptr;
        }
        if (p[1] == u'/') {
            return p;
        }
        bool passedOver = false;
        for (bool consumed = true; consumed;) {
            consumed = false;
            p = SkipSpace(p);
            if (StartsWith(p, u"<?")) {
                const char16_t* after = nullptr;
                if (FindEndMarker(p + 2, u"?>", options.escapeChar, after) == nullptr) {
                    return nullptr;
                }
                p = after;
                consumed = true;
            }
            for (const SpecialSection* section : {&kComment, &kCData}) {
                p = SkipSpace(p);
                switch (ConsumeSection(node, p, *section, options)) {
                    case SectionResult::NotHere:
                        break;
                    case SectionResult::Skipped:
                        consumed = true;
                        break;
                    case SectionResult::Stored:
                        return p;
                    case SectionResult::Failed:
                        return nullptr;
                }
            }
            passedOver = passedOver || consumed;
        }
        if (!passedOver) {
            break;
        }
    }

    const char16_t* nameBegin = p + 1;
    const char16_t* nameEnd = FindAnyOf(nameBegin, u" />\t\r\n");
    if (nameEnd == nullptr) {
        return nullptr;
    }
    SetText(nameBegin, nameEnd, node.name, false, 0);

    p = LoadAttributes(node, nameEnd, options);
    if (p == nullptr) {
        return nullptr;
    }
    if (*p == u'/') {
        ++p;
        if (*p == u'>') {
            return p + 1;
        }
        RecordError(options, XmlParseError::ElementNotClosed, p, u"Element must be closed.");
        return nullptr;
    }

    ++p;  // past ">"
    if (IsBlankAfterTrim(node.value)) {
        p = ReadTextRun(node, p, options);
    }

    while (*p != 0) {
        auto child = std::make_unique<XmlNode>();
        child->parent = &node;
        child->kind = node.kind;
        const char16_t* next = LoadNode(*child, p, options, depth + 1);
        if (!child->name.empty()) {
            node.children.push_back(std::move(child));
        }
        if (next == nullptr) {
            return nullptr;
        }
        p = next;

        if (StartsWith(p, u"</")) {
            const char16_t* endNameBegin = SkipSpace(p + 2);
            const char16_t* endNameEnd = FindAnyOf(endNameBegin, u" >");
            if (endNameEnd == nullptr) {
                RecordError(options, XmlParseError::EndTagNotClosed, endNameBegin,
                            Format1(u"it must be closed with </", node.name, u">"));
                return nullptr;
            }
            const std::u16string_view endName(endNameBegin, size_t(endNameEnd - endNameBegin));
            p = endNameEnd + 1;
            // "</b >": white space before the ">" still belongs to the end tag; otherwise the
            // ">" would turn up as text of the enclosing element.
            if (*endNameEnd == u' ') {
                const char16_t* close = SkipSpace(p);
                if (*close == u'>') {
                    p = close + 1;
                }
            }
            if (endName == node.name) {
                return p;
            }
            if (!options.force) {
                std::u16string message = Format1(u"'<", node.name, u"> ... </");
                message += endName;
                message += u">' is not wel-formed.";
                RecordError(options, XmlParseError::NotWellFormed, p, std::move(message));
                return nullptr;
            }
            continue;
        }
        if (!IsBlankAfterTrim(node.value) || *p == u'<') {
            continue;
        }
        p = ReadTextRun(node, p, options);
    }
    return p;
}

void AppendLineBreak(std::u16string& out, int32_t depth) {
    out += u"\r\n";
    out.append(size_t(std::max<int32_t>(depth, 0)), u'\t');
}

std::u16string Encoded(const std::u16string& text, const XmlWriteOptions& options) {
    if (options.encodeEntities && options.entityTable != nullptr) {
        return options.entityTable->EntityToRef(text);
    }
    return text;
}

void AppendAttributes(std::u16string& out, const XmlNode& node, const XmlWriteOptions& options) {
    if (!node.attributes.empty()) {
        out += u' ';
    }
    for (const auto& attribute : node.attributes) {
        out += attribute->name;
        out += u'=';
        out += options.quoteChar;
        out += Encoded(attribute->value, options);
        out += options.quoteChar;
        out += u' ';
    }
}

void AppendXml(std::u16string& out, const XmlNode& node, XmlWriteOptions& options) {
    if (options.lineBreaks) {
        AppendLineBreak(out, options.indentDepth);
    }
    switch (node.kind) {
        case XmlNodeKind::Document:
            for (const auto& child : node.children) {
                AppendXml(out, *child, options);
            }
            break;
        case XmlNodeKind::ProcessingInstruction:
            out += u"<?";
            out += node.name;
            AppendAttributes(out, node, options);
            out += u"?>";
            break;
        case XmlNodeKind::Comment:
            out += u"<!--";
            out += node.value;
            out += u"-->";
            break;
        case XmlNodeKind::CData:
            out += u"<![CDATA[";
            out += node.value;
            out += u"]]>";
            break;
        case XmlNodeKind::Element:
        default: {
            out += u'<';
            out += node.name;
            AppendAttributes(out, node, options);
            if (node.children.empty() && node.value.empty()) {
                out += u"/>";
                break;
            }
            out += u'>';
            const bool layout = options.lineBreaks && !node.children.empty();
            if (layout) {
                ++options.indentDepth;
            }
            for (const auto& child : node.children) {
                AppendXml(out, *child, options);
            }
            if (!node.value.empty()) {
                if (layout) {
                    AppendLineBreak(out, options.indentDepth);
                }
                out += Encoded(node.value, options);
            }
            if (layout) {
                AppendLineBreak(out, options.indentDepth - 1);
            }
            out += u"</";
            out += node.name;
            out += u'>';
            if (layout) {
                --options.indentDepth;
            }
            break;
        }
    }
}

}  // namespace

const XmlEntityTable& XmlEntityTable::Default() {
    static const XmlEntityTable table{{
        {u'&', u"&amp;", 5},
        {u'"', u"&quot;", 6},
        {u'\'', u"&apos;", 6},
        {u'<', u"&lt;", 4},
        {u'>', u"&gt;", 4},
    }};
    return table;
}

std::u16string XmlEntityTable::RefToEntity(std::u16string_view text) const {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const XmlEntity* found = nullptr;
        if (text[i] == u'&') {
            for (const XmlEntity& entity : entries) {
                if (!entity.reference.empty() && text.substr(i).starts_with(entity.reference)) {
                    found = &entity;
                    break;
                }
            }
        }
        if (found != nullptr) {
            out += found->character;
            i += found->reference.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::u16string XmlEntityTable::EntityToRef(std::u16string_view text) const {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [c](const XmlEntity& entity) { return entity.character == c; });
        if (it != entries.end()) {
            out += it->reference;
        } else {
            out += c;
        }
    }
    return out;
}

XmlWriteOptions& XmlWriteOptions::Shared() {
    static XmlWriteOptions options;
    return options;
}

XmlParseOptions SystemParseOptions() {
    return XmlParseOptions{};
}

const char16_t* XmlNode::Load(const char16_t* position, XmlParseOptions& options) {
    if (position == nullptr) {
        return nullptr;
    }
    return LoadNode(*this, position, options, 0);
}

void XmlNode::Close() {
    children.clear();
    attributes.clear();
}

const XmlAttribute* XmlNode::GetAttr(std::u16string_view attributeName) const {
    for (const auto& attribute : attributes) {
        if (attribute->name == attributeName) {
            return attribute.get();
        }
    }
    return nullptr;
}

const std::u16string* XmlNode::GetAttrValue(std::u16string_view attributeName) const {
    const XmlAttribute* attribute = GetAttr(attributeName);
    return attribute != nullptr ? &attribute->value : nullptr;
}

XmlNode* XmlNode::GetChild(std::u16string_view childName) const {
    for (const auto& child : children) {
        if (child->name == childName) {
            return child.get();
        }
    }
    return nullptr;
}

std::vector<XmlNode*> XmlNode::GetChildren(std::u16string_view childName) const {
    std::vector<XmlNode*> found;
    for (const auto& child : children) {
        if (child->name == childName) {
            found.push_back(child.get());
        }
    }
    return found;
}

std::u16string XmlNode::GetXML(XmlWriteOptions& options) const {
    std::u16string out;
    AppendXml(out, *this, options);
    return out;
}
