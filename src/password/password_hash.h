#pragma once

#include <string>
#include <string_view>

// The stored form of the viewer password ("\Signature"). New and changed passwords are stored
// as a salted, deliberately slow Argon2id hash in the standard "$argon2id$v=19$m=...,t=...,
// p=...$salt$hash" form, so a copied settings file does not give the password away to a quick
// dictionary search. Older installations stored an unsalted digest of 32 lower-case
// hexadecimal characters (PasswordDigest); it is still accepted, and replaced by a hash as
// soon as the right password has been entered once.
//
// A salted hash cannot be compared as text: callers verify an entered password against the
// stored value instead of comparing two stored forms.

enum class StoredPasswordForm : int {
    None,          // empty: no password set
    LegacyDigest,  // 32 lower-case hexadecimal characters
    Argon2id,      // "$argon2id$..." asking for at most about a second's work to check
    Unknown,       // anything else (a costlier hash too): a damaged store no password matches
};

StoredPasswordForm StoredFormOf(std::u16string_view stored);

// The stored form of a new password; empty when it could not be made (out of memory).
std::u16string HashPassword(std::u16string_view password);

// Whether `password` is the one that `stored` was made from. An empty or unknown stored value
// matches no password.
bool VerifyPassword(std::u16string_view password, std::u16string_view stored);

// Whether `stored` should be replaced by a fresh hash of the password once it has been
// verified: a legacy digest always, a hash made with weaker limits than today's.
bool StoredPasswordNeedsUpgrade(std::u16string_view stored);

// Verifies `password` against `stored`; on success replaces a stored value that needs an
// upgrade by a fresh hash (keeping the old one when no hash could be made). The password is
// wiped before returning, whatever the result.
bool CheckPasswordAndUpgrade(std::u16string& password, std::u16string& stored);

// Overwrites the characters of a text that held a password, then empties it.
void WipePassword(std::u16string& password);
void WipePassword(std::string& password);

// The cost of new hashes: interactive by default; tests use the minimum so they stay fast.
enum class PasswordHashCost : int { Interactive, MinimumForTests };
void SetPasswordHashCost(PasswordHashCost cost);
PasswordHashCost CurrentPasswordHashCost();
