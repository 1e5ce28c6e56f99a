#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A scanner over the XML parts of a workbook package, for targeted edits that keep every
// byte the report does not change. It finds element tags and their attributes in UTF-8 text;
// comments, processing instructions and CDATA sections are stepped over. Documents with a
// document type declaration are refused: package parts never carry one.
struct XmlTag {
    enum class Kind { Start, End, Empty };
    size_t begin = 0;  // the '<'
    size_t end = 0;    // one past the '>'
    std::string_view name;
    Kind kind = Kind::Start;
};

class XmlScan {
public:
    static constexpr int kMaxDepth = 256;

    explicit XmlScan(std::string_view text) : text_(text) {}

    // The next element tag at or after `position`; false at the end of the text or when the
    // markup there is malformed (then `malformed` is set).
    bool Next(size_t& position, XmlTag& tag, bool& malformed) const;
    // True when the text is one well-formed element tree (tags balanced and named alike,
    // attributes quoted, nesting within kMaxDepth); `root` is then its outermost element.
    bool CheckDocument(XmlTag& root) const;
    // The outermost element of a document already checked: its first tag.
    bool Root(XmlTag& root) const;
    // One past the end tag that closes `start` (its own end for an empty-element tag), or npos.
    // Call on checked documents only.
    size_t ElementEnd(const XmlTag& start) const;
    // The first child element of `parent` (a start or empty tag) with that local name.
    bool FindChild(const XmlTag& parent, std::string_view localName, XmlTag& child) const;
    // Steps to the next child element of `parent` after `position` (begin at parent.end).
    bool NextChild(const XmlTag& parent, size_t& position, XmlTag& child) const;

    std::string_view Text() const { return text_; }

private:
    std::string_view text_;
};

// "x:row" -> "row".
std::string_view XmlLocalName(std::string_view qualifiedName);
// "x:row" -> "x:", "row" -> "".
std::string_view XmlPrefix(std::string_view qualifiedName);
// The value of the attribute of a tag whose qualified name is `name` (or, when `name` has no
// colon, whose local name is `name` and that has a prefix when `prefixed`), with character
// references decoded. False when there is none.
bool XmlTagAttribute(std::string_view tagText, std::string_view name, std::string& value,
                     bool prefixed = false);
// Where the attribute `name` (with its leading space) sits in the tag text, for removal:
// false when there is none.
bool XmlTagAttributeSpan(std::string_view tagText, std::string_view name, size_t& begin,
                         size_t& end);
// Text and attribute values escaped for XML: & < > " and the characters XML 1.0 cannot hold.
std::string XmlEscape(std::string_view utf8);
