#include "password/password_digest.h"

#include "foundation/text_codec.h"
#include "password/md5.h"

std::u16string PasswordDigest(std::u16string_view password) {
    Md5 md5;
    md5.Update(Utf16ToUtf8(password));
    const char terminator = '\0';
    md5.Update(&terminator, 1);
    const Md5::Digest digest = md5.Final();

    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

bool DigestsEqual(std::u16string_view a, std::u16string_view b) {
    // The length of a digest is no secret; only its characters are.
    if (a.size() != b.size()) {
        return false;
    }
    char16_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<char16_t>(a[i] ^ b[i]);
    }
    // Keep the compiler from turning the loop into an early-exit comparison.
    volatile char16_t result = difference;
    return result == 0;
}
