#pragma once

#include <string>
#include <string_view>

// Conversions between the wide text of the system (UTF-16) and its 8-bit code page, which
// is UTF-8 on this platform. Malformed input never fails: each bad sequence becomes
// U+FFFD (or its UTF-8 form), so a damaged file still shows as much as it can.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The text with each malformed UTF-8 sequence replaced by U+FFFD, as Utf8ToUtf16 reads it.
std::string ToValidUtf8(std::string_view text);

// Each byte becomes the character of the same code (0-255).
std::u16string Latin1ToUtf16(std::string_view text);

// Lower-case mapping of wide text, used wherever names are compared without regard to
// case (skin pack entries, settings paths). Maps each code unit with the C library's
// Unicode tables, independent of the user's locale.
std::u16string FoldCase(std::u16string_view text);
