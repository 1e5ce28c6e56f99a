#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class XmlNode;

// How the attribute values of a skin description are read. Every reader falls back to its
// default for a missing or malformed value, so no attribute can stop a window from building.

using SkinColour = uint32_t;  // red + 256 * green + 65536 * blue
inline constexpr SkinColour kSkinMagenta = 0x00FF00FF;

struct SkinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const SkinRect&) const = default;
};

enum class SkinHAlign { Left, Centre, Right };
enum class SkinVAlign { Top, Middle, Bottom };

struct SkinAlign {
    SkinHAlign horizontal = SkinHAlign::Left;
    SkinVAlign vertical = SkinVAlign::Top;
};

// The value, or empty when the attribute is missing.
std::u16string SkinString(const XmlNode& element, std::u16string_view name);
// Decimal like the C library's wide-to-long: leading white space, a sign, digits up to the
// first non-digit; `fallback` when missing or empty.
int32_t SkinInteger(const XmlNode& element, std::u16string_view name, int32_t fallback = 0);
int32_t SkinIntegerText(std::u16string_view text, int32_t fallback = 0);
// True only for "true" in any letter case.
bool SkinBoolean(const XmlNode& element, std::u16string_view name);
// True when the attribute is there at all, even with an empty value.
bool SkinPresent(const XmlNode& element, std::u16string_view name);
// The first character is skipped; then two hex digits each for red, green and blue.
SkinColour SkinColourValue(const XmlNode& element, std::u16string_view name, SkinColour fallback);
SkinColour SkinColourText(std::u16string_view text, SkinColour fallback);
SkinAlign SkinAlignText(std::u16string_view text);
SkinAlign SkinAlignValue(const XmlNode& element, std::u16string_view name);

// The rectangle of a positioned element ("x", "y", "width", "height") in `container`.
SkinRect SkinElementRect(const XmlNode& element, const SkinAlign& align, const SkinRect& container);
// One extent: a value with a percent sign is the whole container extent, a negative number is
// that much less than the container, a missing one is 0.
int32_t SkinExtent(const std::u16string* value, int32_t containerExtent);

// Texts that begin with a scheme and a colon ("http:", "file:") count as addresses.
bool IsSkinUrl(std::u16string_view text);
// An area's link: addresses stay as they are; anything else names a file in the skin folder.
std::u16string SkinLinkAddress(std::u16string_view href, std::u16string_view skinFolder);
