/*
 * Checks an MD5 hasher against known digests and then the password digest made from UTF-16 text,
 * with expected values given as hex. The first half feeds each message whole, byte by byte and in
 * sevens, so the state carried between Update calls is exercised along with the padding. The
 * second half hashes short passwords and compares results through DigestsEqual, where length and
 * letter case count.
 */
#include "password/password_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "password/md5.h"

namespace {

std::string Hex(const Md5::Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

struct Md5Case {
    std::string message;
    const char* digest;
};

// MD5 appends one 0x80 byte and an 8-byte length, so 55 bytes fill a block exactly (55 + 1 + 8 =
// 64) and 56 already need a second one.
const Md5Case kCases[] = {
    // The test suite of RFC 1321, appendix A.5.
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "9098b617171e5464c43a69093fed6963"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Messages that end just before, at and after the point where padding needs a block.
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
};

TEST(Md5, KnownDigestsWholeAndInPieces) {
    for (const Md5Case& c : kCases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(Hex(Md5::Of(c.message)), c.digest);
        // Byte by byte, and in uneven pieces, the digest must be the same.
        Md5 bytewise;
        for (char ch : c.message) {
            bytewise.Update(&ch, 1);
        }
        EXPECT_EQ(Hex(bytewise.Final()), c.digest);
        Md5 pieces;
        // Seven does not divide 64: after nine pieces 63 bytes are in, and the tenth straddles the
        // block boundary. The empty message skips the loop and gets no Update.
        for (size_t pos = 0; pos < c.message.size(); pos += 7) {
            pieces.Update(std::string_view(c.message).substr(pos, 7));
        }
        EXPECT_EQ(Hex(pieces.Final()), c.digest);
    }
}

TEST(Md5, FinalStartsANewMessage) {
    Md5 md5;
    md5.Update("ignored");
    md5.Final();
    md5.Update("abc");
    EXPECT_EQ(Hex(md5.Final()), "9098b617171e5464c43a69093fed6963");
}

TEST(PasswordDigest, HashesUtf8AndTheTerminatingZero) {
    // Three letters are hashed as four bytes: not the plain MD5 of "abc". Its digest has
    // bytes below 16, which keep their leading zero.
    EXPECT_EQ(PasswordDigest(u"abc"), u"14ee67385625a56bef4d090c9da92868");
    EXPECT_NE(PasswordDigest(u"abc"), u"9098b617171e5464c43a69093fed6963");
    EXPECT_EQ(PasswordDigest(u""), u"93ad9854787c86de71782a1b3f3ee226");
    // UTF-8 turns this into 15 bytes (1 + 2 + 6 + 3 + 3), and the final zero makes 16.
    EXPECT_EQ(PasswordDigest(u"P\u00e4sswort\ube44\ubc00"), u"976863730e04d74cba12c08616a7e9da");
    EXPECT_NE(PasswordDigest(u"ABC"), PasswordDigest(u"abc"));
}

TEST(PasswordDigest, ComparisonIsExactAndCaseSensitive) {
    const std::u16string digest = PasswordDigest(u"secret");
    EXPECT_TRUE(DigestsEqual(digest, PasswordDigest(u"secret")));
    EXPECT_FALSE(DigestsEqual(digest, PasswordDigest(u"Secret")));
    // Only a to f change, so the copy differs from the digest in letter case alone.
    std::u16string upper = digest;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'f') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    EXPECT_FALSE(DigestsEqual(digest, upper));
    EXPECT_FALSE(DigestsEqual(digest, digest.substr(0, 31)));
    EXPECT_FALSE(DigestsEqual(digest, u""));
    EXPECT_TRUE(DigestsEqual(u"", u""));
}

}  // namespace
