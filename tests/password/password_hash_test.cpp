/*
 * Exercises how passwords are stored and checked: new values are salted Argon2id strings, older
 * ones are plain digests made by PasswordDigest, and other text matches no password. StoredFormOf
 * sorts a stored value by its shape and cost, VerifyPassword checks a password against it, and
 * CheckPasswordAndUpgrade also replaces an outdated value after a correct entry. The cost of new
 * hashes is a global setting, which the fixture lowers before each test and puts back to
 * Interactive afterwards.
 */
#include "password/password_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "password/password_digest.h"

namespace {

// Hashing at Interactive cost is slow by design, so just the tests that need that cost raise it
// themselves.
class PasswordHashTest : public ::testing::Test {
protected:
    void SetUp() override { SetPasswordHashCost(PasswordHashCost::MinimumForTests); }
    void TearDown() override { SetPasswordHashCost(PasswordHashCost::Interactive); }
};

TEST_F(PasswordHashTest, StoredFormsAreToldApart) {
    struct Case {
        std::u16string stored;
        StoredPasswordForm form;
    };
    // Shape decides here: the Argon2id entry is recognised although the same value is in the
    // broken list below. A digest has to be exactly 32 lower-case hex characters, so 31 are
    // Unknown.
    const Case cases[] = {
        {u"", StoredPasswordForm::None},
        {u"0c9669ec677a29edba9daea8a68227df", StoredPasswordForm::LegacyDigest},
        // Upper-case hex was never written by the viewer: no password matches it.
        {u"0C9A8074F8640985DA6ABE73BA57ACCD", StoredPasswordForm::Unknown},
        {u"0c917a841b3d726417701b372cb7a8f", StoredPasswordForm::Unknown},
        {u"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA", StoredPasswordForm::Argon2id},
        {u"$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA", StoredPasswordForm::Unknown},
        {u"secret", StoredPasswordForm::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredFormOf(c.stored), c.form);
    }
}

TEST_F(PasswordHashTest, NewHashIsSaltedAndVerifies) {
    const std::u16string first = HashPassword(u"abc");
    const std::u16string second = HashPassword(u"abc");
    ASSERT_EQ(StoredFormOf(first), StoredPasswordForm::Argon2id);
    EXPECT_NE(first, second) << "each hash has its own salt";
    EXPECT_TRUE(VerifyPassword(u"abc", first));
    EXPECT_TRUE(VerifyPassword(u"abc", second));
    EXPECT_FALSE(VerifyPassword(u"ABC", first)) << "case counts";
    EXPECT_FALSE(VerifyPassword(u"ab", first));
    EXPECT_FALSE(VerifyPassword(u"", first));
    // The password itself never appears in the stored value.
    EXPECT_EQ(first.find(u"abc"), std::u16string::npos);
}

TEST_F(PasswordHashTest, NonAsciiPasswordsVerify) {
    const std::u16string password = u"비밀번호\u00e9";
    const std::u16string stored = HashPassword(password);
    EXPECT_TRUE(VerifyPassword(password, stored));
    // Differs only in the last letter, so a conversion that dropped the accent would wrongly
    // match.
    EXPECT_FALSE(VerifyPassword(u"비밀번호e", stored));
}

TEST_F(PasswordHashTest, LegacyDigestIsCheckedByItsDigest) {
    const std::u16string legacy = PasswordDigest(u"abc");
    EXPECT_TRUE(VerifyPassword(u"abc", legacy));
    EXPECT_FALSE(VerifyPassword(u"Abc", legacy));
    EXPECT_TRUE(StoredPasswordNeedsUpgrade(legacy));
}

TEST_F(PasswordHashTest, BrokenOrEmptyStoredValuesMatchNothing) {
    // An empty stored value must not match even the empty password, although DigestsEqual calls
    // two empty texts equal. None of these asks for an upgrade, since an upgrade follows only a
    // correct entry.
    const std::u16string broken[] = {
        u"",
        u"$argon2id$",
        u"$argon2id$v=19$m=8,t=1,p=1$$",
        u"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA",
        u"$argon2id$v=19$m=8,t=1,p=1$\u00e9$aGFzaA",
    };
    for (const std::u16string& stored : broken) {
        EXPECT_FALSE(VerifyPassword(u"", stored));
        EXPECT_FALSE(VerifyPassword(u"abc", stored));
        EXPECT_FALSE(StoredPasswordNeedsUpgrade(stored));
    }
}

TEST_F(PasswordHashTest, StoredValuesAskingForHugeCostsAreRefused) {
    // Well-formed apart from their cost: checking them would take gigabytes or many seconds.
    // The bound is 256 MiB and 3 passes' worth of work (memory times passes).
    const std::u16string costly[] = {
        u"$argon2id$v=19$m=1048576,t=16,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=262145,t=1,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=262144,t=4,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=8,t=98305,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=65536,t=100000,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=65536,t=2,p=64$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
        u"$argon2id$v=19$m=99999999999999999999,t=2,p=1$c2FsdA$aGFzaA",
    };
    for (const std::u16string& stored : costly) {
        EXPECT_EQ(StoredFormOf(stored), StoredPasswordForm::Unknown)
            << std::string(stored.begin(), stored.end());
        EXPECT_FALSE(VerifyPassword(u"abc", stored));
        EXPECT_FALSE(StoredPasswordNeedsUpgrade(stored));
    }
    // Up to the bound the store is sound (only the form is asked: checking costs a second).
    for (std::u16string_view stored : {
             // Both land exactly on the limit: 262144 * 3 and 8 * 98304 are each 786432.
             u"$argon2id$v=19$m=262144,t=3,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
             u"$argon2id$v=19$m=8,t=98304,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g",
         }) {
        EXPECT_EQ(StoredFormOf(stored), StoredPasswordForm::Argon2id)
            << std::string(stored.begin(), stored.end());
    }
    SetPasswordHashCost(PasswordHashCost::Interactive);
    EXPECT_TRUE(VerifyPassword(u"abc", HashPassword(u"abc"))) << "our own hashes stay within";
}

TEST_F(PasswordHashTest, CheckUpgradesLegacyDigestOnlyAfterTheRightPassword) {
    std::u16string stored = PasswordDigest(u"abc");
    const std::u16string legacy = stored;

    std::u16string wrong = u"abd";
    EXPECT_FALSE(CheckPasswordAndUpgrade(wrong, stored));
    EXPECT_TRUE(wrong.empty());
    EXPECT_EQ(stored, legacy);

    std::u16string right = u"abc";
    EXPECT_TRUE(CheckPasswordAndUpgrade(right, stored));
    EXPECT_TRUE(right.empty()) << "the entered password is wiped";
    EXPECT_EQ(StoredFormOf(stored), StoredPasswordForm::Argon2id);
    EXPECT_FALSE(StoredPasswordNeedsUpgrade(stored));

    std::u16string again = u"abc";
    // A rehash would draw a new salt and change the text, so equality proves that nothing was
    // rewritten.
    const std::u16string upgraded = stored;
    EXPECT_TRUE(CheckPasswordAndUpgrade(again, stored));
    EXPECT_EQ(stored, upgraded) << "a current hash stays as it is";
}

TEST_F(PasswordHashTest, WeakHashIsUpgradedToTheCurrentCost) {
    std::u16string stored = HashPassword(u"abc");  // minimum cost
    // Raising the cost after hashing makes the stored value outdated without touching it.
    SetPasswordHashCost(PasswordHashCost::Interactive);
    EXPECT_TRUE(StoredPasswordNeedsUpgrade(stored));
    std::u16string password = u"abc";
    EXPECT_TRUE(CheckPasswordAndUpgrade(password, stored));
    EXPECT_FALSE(StoredPasswordNeedsUpgrade(stored));
    // The m field is in KiB, so 65536 means 64 MiB.
    EXPECT_NE(stored.find(u"m=65536"), std::u16string::npos)
        << std::string(stored.begin(), stored.end());
}

TEST_F(PasswordHashTest, WipeEmptiesText) {
    std::u16string wide = u"a long password that does not fit a short string";
    WipePassword(wide);
    EXPECT_TRUE(wide.empty());
    std::string narrow = "abc";
    WipePassword(narrow);
    EXPECT_TRUE(narrow.empty());
}

}  // namespace
