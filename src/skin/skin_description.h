#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_node.h"
#include "skin/skin_values.h"

// A skin description read into plain records: the first of the two stages from a description
// to a window. Nothing here touches a widget or a file; rectangles are computed against the
// container rectangle given by the caller (the monitor for the root). Pictures are named, not
// loaded: sizes that depend on a picture are settled when the window is built.

struct SkinFontRecord {
    int32_t height = 9;
    int32_t weight = 400;
    std::u16string faceName;  // at most 31 characters
};

struct SkinRootProps {
    std::u16string backgroundFile;
    SkinColour transparentColour = kSkinMagenta;
    SkinColour backgroundColour = 0;
    bool hasTransparentColour = false;
    bool hasBackgroundColour = false;
    SkinRect windowRect;
    bool border = false;
    bool autosize = false;
};

struct SkinAreaRecord {
    std::u16string name;
    SkinRect rect;
    std::u16string href;
};

struct SkinImageRecord {
    std::u16string name;
    std::u16string src;
    bool autosize = false;
    SkinRect rect;
    bool transparent = false;
    SkinColour transparentColour = kSkinMagenta;
    bool visible = false;
};

struct SkinTextRecord {
    std::u16string name;
    std::u16string text;  // "\n" pairs already turned into line feeds
    SkinRect rect;
    std::u16string font;
    int32_t fontSize = 0;
};

struct SkinControlRecord {
    std::u16string name;
    int32_t kind = 0;
    SkinAlign align;
    SkinRect rect;
    SkinRect container;
    bool visible = false;
    bool notify = false;
    std::u16string tooltip;
    const XmlNode* element = nullptr;  // owned by the description's tree
};

struct SkinGroupRecord;

// The items of the root, of a group or of a page, each kind in document order.
struct SkinContainerRecord {
    std::vector<SkinAreaRecord> areas;
    std::vector<SkinImageRecord> images;
    std::vector<SkinTextRecord> texts;
    std::vector<SkinControlRecord> controls;
    std::vector<SkinGroupRecord> groups;
};

struct SkinGroupRecord {
    SkinRect rect;
    std::u16string src;
    SkinColour backgroundColour = 0;
    bool hasPicture = false;
    bool hasColour = false;
    SkinContainerRecord contents;
};

class CSkinDescription {
public:
    CSkinDescription() = default;
    CSkinDescription(const CSkinDescription&) = delete;
    CSkinDescription& operator=(const CSkinDescription&) = delete;
    // The tree lives on the heap, so the records' element pointers survive a move.
    CSkinDescription(CSkinDescription&&) = default;
    CSkinDescription& operator=(CSkinDescription&&) = default;

    // Parses a description text. Returns whether the parser read all of it; what it read
    // before an error is kept and described all the same.
    bool Parse(std::u16string_view text);
    // Describes an element of a tree the caller keeps alive (a sheet's page element).
    void Adopt(const XmlNode& root);

    // Fills the root's properties and its items against `monitor`.
    void Describe(const SkinRect& monitor);

    bool HasRoot() const { return root_ != nullptr; }
    // Whether the parsed text describes a window at all: it is text (no control characters
    // but tab and line ends, no halves of surrogate pairs) and holds an element. A pack
    // deciphered with the wrong key, or an entry pointing into another one's data, gives
    // neither; such a description is refused rather than built into an empty window.
    bool IsWindow() const { return isText_ && root_ != nullptr && !root_->name.empty(); }
    const XmlNode* Root() const { return root_; }
    const SkinRootProps& RootProps() const { return rootProps_; }
    const SkinFontRecord* Font() const { return hasFont_ ? &font_ : nullptr; }
    const SkinContainerRecord& Items() const { return items_; }

    // Reads the items of one container element (root, group or page) placed in `container`.
    static void DescribeContainer(const XmlNode& element, const SkinRect& container,
                                  SkinContainerRecord& out);
    static SkinRootProps DescribeRoot(const XmlNode& root, const SkinRect& monitor);

private:
    std::unique_ptr<XmlNode> tree_;
    const XmlNode* root_ = nullptr;
    std::u16string text_;  // the parsed text, kept NUL-terminated for the parser
    bool isText_ = true;
    SkinRootProps rootProps_;
    SkinFontRecord font_;
    bool hasFont_ = false;
    SkinContainerRecord items_;
};
