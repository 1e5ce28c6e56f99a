/*
 * Converts text between UTF-8, UTF-16 and Latin-1 and folds case for comparing names. Both Unicode
 * directions go through a whole code point: one function decodes and validates it, and an Append
 * helper encodes it. Bad input turns into U+FFFD during decoding, so the helpers rely on getting
 * valid code points.
 */
#include "foundation/text_codec.h"

#include <locale.h>
#include <wctype.h>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Each continuation byte carries six bits: U+20AC takes the three-byte branch and becomes E2 82
// AC. The caller must not pass a surrogate or a value above 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The offset leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which splits into
        // D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

locale_t UnicodeLocale() {
    // C.UTF-8 is always present on Debian; without it only ASCII is folded.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra increment then skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        // The length stays 0, meaning invalid, for bytes that cannot start a sequence: 80 to BF
        // are continuations, C0 and C1 could only begin overlong forms, and F5 upwards would
        // exceed U+10FFFF.
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        }
        // A sequence cut off by the end of the text is refused here, before the loop could index
        // past it.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
            } else {
                c = (c << 6) | (next & 0x3F);
            }
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        if (valid && ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) ||
                      (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) {
            valid = false;
        }
        if (!valid) {
            out += kReplacement;
            // Moves on by one byte only, so the following bytes get their own chance as leads: E2
            // 82 41 yields two U+FFFD and then "A".
            ++i;
            continue;
        }
        AppendUtf16(out, c);
        i += length;
    }
    return out;
}

// Pure ASCII is already valid and is copied directly; anything else makes the round trip through
// UTF-16, which puts in the replacements.
std::string ToValidUtf8(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return Utf16ToUtf8(Utf8ToUtf16(text));
        }
    }
    return std::string(text);
}

std::u16string Latin1ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // The unsigned type matters: where char is signed, byte E9 would otherwise widen to FFE9
    // instead of 00E9.
    for (unsigned char c : text) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

std::u16string FoldCase(std::u16string_view text) {
    std::u16string out(text);
    locale_t locale = UnicodeLocale();
    // Each unit maps to exactly one unit, so the length never changes. Surrogates are left as they
    // are, which means characters above U+FFFF keep their case.
    for (char16_t& c : out) {
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c + 32);
            }
        } else if (locale != nullptr && (c < 0xD800 || c > 0xDFFF)) {
            const wint_t lower = towlower_l(static_cast<wint_t>(c), locale);
            // A result that does not fit one unit is ignored and the original stays.
            if (lower < 0x10000) {
                c = static_cast<char16_t>(lower);
            }
        }
    }
    return out;
}
