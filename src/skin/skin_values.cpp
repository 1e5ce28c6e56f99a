/*
 * Turns the attribute texts of skin elements into numbers, flags, colours, alignments, rectangles,
 * link addresses and control kinds. The integer, colour and alignment readers come in pairs: one
 * looks the attribute up by name and hands its text to the other, which parses it. SkinElementRect
 * builds on these readers: it takes the size from SkinExtent and the offsets from SkinInteger,
 * then places the box by an alignment read beforehand. The functions keep no state between calls,
 * so they may be called in any order.
 */
#include "skin/skin_values.h"

#include <algorithm>
#include <array>
#include <climits>

#include "foundation/number_text.h"
#include "foundation/text_codec.h"
#include "foundation/xml_node.h"

namespace {

// Gives 0 to 15, or -1 for any other character, which HexPair takes as the end of its number.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// Leading hex digits of at most two characters, 0 when there are none.
uint32_t HexPair(std::u16string_view text, size_t at) {
    uint32_t value = 0;
    // The pair may be cut short by the end of the text or by a character that is no hex digit. A
    // lone digit then counts as the low one: "#F" gives red 15, not 240.
    for (size_t i = at; i < at + 2 && i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

std::u16string SkinString(const XmlNode& element, std::u16string_view name) {
    const std::u16string* value = element.GetAttrValue(name);
    return value != nullptr ? *value : std::u16string();
}

int32_t SkinIntegerText(std::u16string_view text, int32_t fallback) {
    // Only empty text gets the fallback; any other text, numeric or not, gets what WideToLong
    // makes of it.
    return text.empty() ? fallback : WideToLong(text);
}

int32_t SkinInteger(const XmlNode& element, std::u16string_view name, int32_t fallback) {
    const std::u16string* value = element.GetAttrValue(name);
    return value != nullptr ? SkinIntegerText(*value, fallback) : fallback;
}

bool SkinBoolean(const XmlNode& element, std::u16string_view name) {
    const std::u16string* value = element.GetAttrValue(name);
    return value != nullptr && FoldCase(*value) == u"true";
}

bool SkinPresent(const XmlNode& element, std::u16string_view name) {
    return element.GetAttr(name) != nullptr;
}

SkinColour SkinColourText(std::u16string_view text, SkinColour fallback) {
    if (text.empty()) {
        return fallback;
    }
    const uint32_t red = HexPair(text, 1);
    const uint32_t green = HexPair(text, 3);
    const uint32_t blue = HexPair(text, 5);
    // Red goes into the lowest byte: "#FF8000" gives 255 + 128 * 256 = 33023. A component without
    // digits is 0 and does not bring back the fallback.
    return red + (green << 8) + (blue << 16);
}

SkinColour SkinColourValue(const XmlNode& element, std::u16string_view name, SkinColour fallback) {
    const std::u16string* value = element.GetAttrValue(name);
    return value != nullptr ? SkinColourText(*value, fallback) : fallback;
}

SkinAlign SkinAlignText(std::u16string_view text) {
    SkinAlign align;
    // The words are searched for anywhere in the text, so their order and separators do not
    // matter, but their letter case does. "center" wins over "right" and "middle" over "bottom";
    // with neither word of a pair, that axis stays at left or top.
    if (text.find(u"center") != std::u16string_view::npos) {
        align.horizontal = SkinHAlign::Centre;
    } else if (text.find(u"right") != std::u16string_view::npos) {
        align.horizontal = SkinHAlign::Right;
    }
    if (text.find(u"middle") != std::u16string_view::npos) {
        align.vertical = SkinVAlign::Middle;
    } else if (text.find(u"bottom") != std::u16string_view::npos) {
        align.vertical = SkinVAlign::Bottom;
    }
    return align;
}

SkinAlign SkinAlignValue(const XmlNode& element, std::u16string_view name) {
    const std::u16string* value = element.GetAttrValue(name);
    return value != nullptr ? SkinAlignText(*value) : SkinAlign{};
}

int32_t SkinExtent(const std::u16string* value, int32_t containerExtent) {
    if (value == nullptr) {
        return 0;
    }
    if (value->find(u'%') != std::u16string::npos) {
        return containerExtent;
    }
    const int64_t n = SkinIntegerText(*value, 0);
    // A negative number is added to the container extent: "-20" in a container of 800 gives 780.
    // The sum is made in 64 bits, and it may still be negative when the container is smaller than
    // the amount taken off.
    const int64_t extent = n >= 0 ? n : static_cast<int64_t>(containerExtent) + n;
    // Far-out values are kept inside the 32-bit range so the edges never overflow.
    return static_cast<int32_t>(std::clamp<int64_t>(extent, INT32_MIN / 4, INT32_MAX / 4));
}

SkinRect SkinElementRect(const XmlNode& element, const SkinAlign& align,
                         const SkinRect& container) {
    // Sizes and positions are worked out in 64 bits, so edges far apart cannot overflow before the
    // final clamp.
    const int64_t cw = static_cast<int64_t>(container.right) - container.left;
    const int64_t ch = static_cast<int64_t>(container.bottom) - container.top;
    const int64_t w = SkinExtent(element.GetAttrValue(u"width"), static_cast<int32_t>(cw));
    const int64_t h = SkinExtent(element.GetAttrValue(u"height"), static_cast<int32_t>(ch));
    const int64_t ox = SkinInteger(element, u"x");
    const int64_t oy = SkinInteger(element, u"y");
    int64_t left = 0;
    switch (align.horizontal) {
        case SkinHAlign::Left:
            left = container.left + ox;
            break;
        case SkinHAlign::Centre:
            // In a container from 0 to 800, a width of 200 and an x of 10 give 0 + 300 + 10 = 310.
            left = container.left + (cw - w) / 2 + ox;
            break;
        case SkinHAlign::Right:
            // The offset is still added, so a negative x moves the box inwards: with a right edge
            // of 800, a width of 200 and an x of -10, it spans 590 to 790.
            left = container.right - w + ox;
            break;
    }
    int64_t top = 0;
    switch (align.vertical) {
        case SkinVAlign::Top:
            top = container.top + oy;
            break;
        case SkinVAlign::Middle:
            top = container.top + (ch - h) / 2 + oy;
            break;
        case SkinVAlign::Bottom:
            top = container.bottom - h + oy;
            break;
    }
    // Half the 32-bit range is the limit so that Width() and Height() cannot overflow: the
    // furthest edges differ by 1073741823 + 1073741824 = 2147483647, which is just INT32_MAX.
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    SkinRect rect;
    rect.left = clamp32(left);
    rect.top = clamp32(top);
    rect.right = clamp32(left + w);
    rect.bottom = clamp32(top + h);
    return rect;
}

bool IsSkinUrl(std::u16string_view text) {
    // A scheme is a letter followed by letters, digits, "+", "-" or "."; one letter alone
    // would be a drive name, not a scheme.
    if (text.empty() || !IsAsciiLetter(text[0])) {
        return false;
    }
    size_t i = 1;
    while (i < text.size() && (IsAsciiLetter(text[i]) || (text[i] >= u'0' && text[i] <= u'9') ||
                               text[i] == u'+' || text[i] == u'-' || text[i] == u'.')) {
        ++i;
    }
    // The colon must come right after the scheme characters. "http:" stops at 4 and passes; a text
    // with a space before its colon, or with no colon, does not.
    return i >= 2 && i < text.size() && text[i] == u':';
}

std::u16string SkinLinkAddress(std::u16string_view href, std::u16string_view skinFolder) {
    if (href.empty() || IsSkinUrl(href)) {
        return std::u16string(href);
    }
    std::u16string path(skinFolder);
    path += href;
    for (char16_t& c : path) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    // An absolute folder already starts with the slash of the address's path.
    return (!path.empty() && path[0] == u'/' ? u"file://" : u"file:///") + path;
}

int32_t SkinControlKind(std::u16string_view type) {
    // An entry's position is its kind number, "editbox" being 2, so a new type belongs at the end.
    // Entries must be written as FoldCase returns them, or they will not match.
    static const std::array<const char16_t*, 20> kTypes = {
        u"",         u"imgcheckbox", u"editbox", u"static",    u"listctrl", u"speed",  u"slider",
        u"map",      u"graph",       u"sheet",   u"radio",     u"groupbox", u"button", u"checkbox",
        u"combobox", u"date",        u"time",    u"vrkplayer", u"timeline",
        u"progress"};
    if (type.empty()) {
        return 0;
    }
    const std::u16string folded = FoldCase(type);
    for (size_t kind = 1; kind < kTypes.size(); ++kind) {
        if (folded == kTypes[kind]) {
            return static_cast<int32_t>(kind);
        }
    }
    return 0;
}
