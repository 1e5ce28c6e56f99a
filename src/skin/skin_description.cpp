/*
 * Turns the text of a skin description into plain records. Parse builds a tree from text, or Adopt
 * borrows an element of another tree; either way root_ names where reading starts. Describe then
 * fills the root's properties, the font and the items, and DescribeContainer calls itself for
 * nested groups. The control records point into the tree, so Describe has to run again after Parse
 * or Adopt before the records are read.
 */
#include "skin/skin_description.h"

#include <utility>

#include "skin/control_kind_facts.h"

namespace {

const XmlNode* FirstChild(const XmlNode& element, std::u16string_view name) {
    return element.GetChild(name);
}

// Only a backslash directly followed by n is replaced, so the four characters a, \, n, b become
// three. Other backslashes, a trailing one included, are copied as they are.
std::u16string LineBreaks(std::u16string text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
            out += u'\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

SkinRect PositionedRect(const XmlNode& element, const SkinRect& container) {
    return SkinElementRect(element, SkinAlignValue(element, u"align"), container);
}

// Up to the first NUL, where the parser stops.
bool IsText(std::u16string_view text) {
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            return false;
        }
        if (c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high half counts only with its low half directly behind it; at the end of the text
            // it has none.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            // Steps over the low half just checked, which the next turn would otherwise take for a
            // stray one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The text is copied into text_ first because a view need not end in a NUL. The old tree is freed
// here, and with it the elements that earlier control records point to.
bool CSkinDescription::Parse(std::u16string_view text) {
    isText_ = IsText(text);
    text_.assign(text);
    // The parser walks a NUL-terminated text; a NUL inside the text ends it there.
    tree_ = std::make_unique<XmlNode>();
    XmlParseOptions options = SystemParseOptions();
    const char16_t* end = tree_->Load(text_.c_str(), options);
    // Set even when the parser stopped early, so HasRoot is true after any Parse; IsWindow tells
    // by the element's name whether something was read.
    root_ = tree_.get();
    return end != nullptr;
}

// The element must outlive this object's use of it and must not come from its own tree, which is
// freed first. No text is checked here, hence isText_ is simply true.
void CSkinDescription::Adopt(const XmlNode& root) {
    tree_.reset();
    text_.clear();
    isText_ = true;
    root_ = &root;
}

SkinRootProps CSkinDescription::DescribeRoot(const XmlNode& root, const SkinRect& monitor) {
    SkinRootProps props;
    props.backgroundFile = SkinString(root, u"src");
    props.windowRect = SkinElementRect(root, SkinAlign{}, monitor);
    props.autosize = SkinBoolean(root, u"autosize");
    props.hasTransparentColour = SkinPresent(root, u"transcolor");
    props.transparentColour = SkinColourValue(root, u"transcolor", kSkinMagenta);
    props.hasBackgroundColour = SkinPresent(root, u"backcolor");
    props.backgroundColour = SkinColourValue(root, u"backcolor", 0);
    props.border = SkinBoolean(root, u"border");
    return props;
}

// Starts from empty records, since DescribeContainer appends and a second call would otherwise
// double the items. Without a root the defaults remain.
void CSkinDescription::Describe(const SkinRect& monitor) {
    rootProps_ = SkinRootProps{};
    hasFont_ = false;
    items_ = SkinContainerRecord{};
    if (root_ == nullptr) {
        return;
    }
    rootProps_ = DescribeRoot(*root_, monitor);
    if (const XmlNode* font = FirstChild(*root_, u"font")) {
        hasFont_ = true;
        font_.height = SkinInteger(*font, u"height", 9);
        font_.weight = SkinInteger(*font, u"weight", 400);
        // Counted in UTF-16 units; a shorter name is kept whole.
        font_.faceName = SkinString(*font, u"facename").substr(0, 31);
    }
    DescribeContainer(*root_, monitor, items_);
}

// Appends to `out` kind by kind, so the order between, say, an image and a text of the same
// container is not kept.
void CSkinDescription::DescribeContainer(const XmlNode& element, const SkinRect& container,
                                         SkinContainerRecord& out) {
    for (const XmlNode* area : element.GetChildren(u"area")) {
        SkinAreaRecord record;
        record.name = SkinString(*area, u"name");
        record.rect = PositionedRect(*area, container);
        record.href = SkinString(*area, u"href");
        out.areas.push_back(std::move(record));
    }
    for (const XmlNode* image : element.GetChildren(u"image")) {
        SkinImageRecord record;
        record.name = SkinString(*image, u"name");
        record.src = SkinString(*image, u"src");
        record.autosize = SkinBoolean(*image, u"autosize");
        record.rect = PositionedRect(*image, container);
        record.transparent = SkinPresent(*image, u"transcolor");
        record.transparentColour = SkinColourValue(*image, u"transcolor", kSkinMagenta);
        record.visible = SkinBoolean(*image, u"visible");
        out.images.push_back(std::move(record));
    }
    for (const XmlNode* text : element.GetChildren(u"text")) {
        SkinTextRecord record;
        record.name = SkinString(*text, u"name");
        record.text = LineBreaks(text->value);
        record.rect = PositionedRect(*text, container);
        record.font = SkinString(*text, u"font");
        record.fontSize = SkinInteger(*text, u"fontsize", 0);
        out.texts.push_back(std::move(record));
    }
    for (const XmlNode* control : element.GetChildren(u"control")) {
        SkinControlRecord record;
        record.name = SkinString(*control, u"name");
        record.kind = SkinControlKind(SkinString(*control, u"type"));
        record.align = SkinAlignValue(*control, u"align");
        // Kept beside the finished rectangle, so the alignment can still be worked out again from
        // the record.
        record.container = container;
        record.rect = SkinElementRect(*control, record.align, container);
        record.visible = SkinBoolean(*control, u"visible");
        record.notify = SkinBoolean(*control, u"notify");
        if (const XmlNode* tooltip = FirstChild(*control, u"tooltip")) {
            record.tooltip = tooltip->value;
        }
        record.element = control;
        out.controls.push_back(std::move(record));
    }
    for (const XmlNode* group : element.GetChildren(u"group")) {
        SkinGroupRecord record;
        record.rect = PositionedRect(*group, container);
        record.src = SkinString(*group, u"src");
        // An empty src counts as no picture, just as an empty backcolor below counts as no colour.
        record.hasPicture = !record.src.empty();
        const std::u16string colour = SkinString(*group, u"backcolor");
        record.hasColour = !colour.empty();
        record.backgroundColour = SkinColourText(colour, 0);
        // The group's own rectangle, already computed, is the container for everything inside it.
        DescribeContainer(*group, record.rect, record.contents);
        out.groups.push_back(std::move(record));
    }
}
