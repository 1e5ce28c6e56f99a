#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The one parser of the system's XML texts: skin descriptions, the settings description and
// the decoder settings. It is deliberately lenient and not a conforming XML processor: a
// backslash escapes the next character, attribute values may be unquoted, texts are trimmed,
// only the first text run of an element becomes its value, and a missing end tag at the end
// of the text is accepted. Existing description files rely on every one of these rules.

enum class XmlNodeKind : int32_t {
    Element = 0,
    ProcessingInstruction = 1,
    Comment = 2,
    CData = 3,
    Document = 4,
};

enum class XmlParseError : int32_t {
    None = 0,
    ElementNotClosed = 1,
    EndTagNotClosed = 2,
    NotWellFormed = 3,
    AttributeError = 4,
    // Not one of the historical codes: hostile input must not exhaust the stack.
    NestingTooDeep = 5,
};

struct XmlEntity {
    char16_t character = 0;
    std::u16string reference;  // "&amp;" and the like, at most 10 characters
    int32_t length = 0;        // characters of `reference`
};

class XmlEntityTable {
public:
    std::vector<XmlEntity> entries;

    // The process-wide table of the five predefined references (&amp; &quot; &apos; &lt; &gt;).
    static const XmlEntityTable& Default();

    std::u16string RefToEntity(std::u16string_view text) const;
    std::u16string EntityToRef(std::u16string_view text) const;
};

struct XmlParseOptions {
    bool trim = true;
    bool decodeEntities = true;
    const XmlEntityTable* entityTable = &XmlEntityTable::Default();
    char16_t escapeChar = u'\\';  // 0: none
    bool force = false;

    // Filled by the first error of a load only.
    bool errorOccurred = false;
    const char16_t* errorPosition = nullptr;
    XmlParseError errorCode = XmlParseError::None;
    std::u16string errorMessage;
};

struct XmlWriteOptions {
    bool lineBreaks = true;
    bool encodeEntities = true;
    char16_t quoteChar = u'"';
    const XmlEntityTable* entityTable = &XmlEntityTable::Default();
    int32_t indentDepth = 0;

    // The process-wide instance every caller writes with. The writer changes its indent
    // depth while it runs, so writing is not reentrant across threads.
    static XmlWriteOptions& Shared();
};

class XmlNode;

class XmlAttribute {
public:
    std::u16string name;
    std::u16string value;
    XmlNode* parent = nullptr;
};

class XmlNode {
public:
    // Elements nested deeper than this make the load fail; real descriptions stay far below.
    static constexpr int kMaxDepth = 2000;

    XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    std::u16string name;
    std::u16string value;
    XmlNode* parent = nullptr;
    std::vector<std::unique_ptr<XmlNode>> children;
    std::vector<std::unique_ptr<XmlAttribute>> attributes;
    XmlNodeKind kind = XmlNodeKind::Element;
    XmlNode* document = nullptr;  // always empty: nodes are loaded standalone

    // Parses one element and everything inside it, starting at `position` of a NUL-terminated
    // text. Returns the position just after what was consumed, or nullptr on failure; what was
    // parsed up to a failure stays in the tree.
    const char16_t* Load(const char16_t* position, XmlParseOptions& options);

    // Deletes all children and attributes; name and value stay.
    void Close();

    const XmlAttribute* GetAttr(std::u16string_view attributeName) const;
    const std::u16string* GetAttrValue(std::u16string_view attributeName) const;
    XmlNode* GetChild(std::u16string_view childName) const;
    std::vector<XmlNode*> GetChildren(std::u16string_view childName) const;

    std::u16string GetXML(XmlWriteOptions& options) const;
};

// The parse options every caller of the system uses: trim, decode entities with the default
// table, backslash as escape character, force off.
XmlParseOptions SystemParseOptions();
