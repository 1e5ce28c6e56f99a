#include "password/password_hash.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "foundation/text_codec.h"
#include "password/password_digest.h"

namespace {

PasswordHashCost g_cost = PasswordHashCost::Interactive;

bool SodiumReady() {
    // Safe to call again; fails only when the library cannot initialise its random source.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

unsigned long long OpsLimit() {
    return g_cost == PasswordHashCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                                   : crypto_pwhash_OPSLIMIT_MIN;
}

size_t MemLimit() {
    return g_cost == PasswordHashCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                                   : crypto_pwhash_MEMLIMIT_MIN;
}

bool IsLowerHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

constexpr std::u16string_view kArgon2idPrefix = u"$argon2id$";

// The stored value as the ASCII text libsodium reads; empty when it holds anything else, which
// no hash of ours does.
std::string AsciiOf(std::u16string_view stored) {
    std::string text;
    text.reserve(stored.size());
    for (char16_t c : stored) {
        if (c == 0 || c > 0x7E) {
            return std::string();
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Reads the number after `key` ("m=", "t=", "p=") in the parameter field; -1 when absent or
// out of range.
long long ParameterOf(std::u16string_view stored, std::u16string_view key) {
    const size_t at = stored.find(key);
    if (at == std::u16string_view::npos) {
        return -1;
    }
    long long value = 0;
    size_t i = at + key.size();
    if (i >= stored.size() || stored[i] < u'0' || stored[i] > u'9') {
        return -1;
    }
    for (; i < stored.size() && stored[i] >= u'0' && stored[i] <= u'9'; ++i) {
        value = value * 10 + (stored[i] - u'0');
        if (value > (1LL << 40)) {
            return -1;
        }
    }
    return value;
}

// The stored value comes from the settings file: a damaged or planted one must not make a
// check take many seconds or gigabytes. libsodium's moderate limits (256 MiB, 3 passes) take
// about a second on a small laptop, well above the interactive ones our hashes use; a check
// costs memory times passes, so fewer passes over more memory is no cheaper.
bool CostIsBearable(std::u16string_view stored) {
    const size_t params = stored.find(u"$m=");
    if (params == std::u16string_view::npos) {
        return false;
    }
    const std::u16string_view field = stored.substr(params);
    const long long memoryKiB = ParameterOf(field, u"m=");
    const long long passes = ParameterOf(field, u"t=");
    const long long lanes = ParameterOf(field, u"p=");
    constexpr long long kMaxMemoryKiB = crypto_pwhash_MEMLIMIT_MODERATE / 1024;
    constexpr long long kMaxWork = kMaxMemoryKiB * crypto_pwhash_OPSLIMIT_MODERATE;
    return memoryKiB > 0 && memoryKiB <= kMaxMemoryKiB && passes > 0 &&
           passes <= kMaxWork / memoryKiB && lanes == 1;
}

}  // namespace

StoredPasswordForm StoredFormOf(std::u16string_view stored) {
    if (stored.empty()) {
        return StoredPasswordForm::None;
    }
    if (stored.size() == 32) {
        bool hex = true;
        for (char16_t c : stored) {
            hex = hex && IsLowerHex(c);
        }
        if (hex) {
            return StoredPasswordForm::LegacyDigest;
        }
    }
    // A hash asking for more work than a check may take is as good as damaged.
    if (stored.substr(0, kArgon2idPrefix.size()) == kArgon2idPrefix &&
        stored.size() < crypto_pwhash_STRBYTES && CostIsBearable(stored)) {
        return StoredPasswordForm::Argon2id;
    }
    return StoredPasswordForm::Unknown;
}

std::u16string HashPassword(std::u16string_view password) {
    if (!SodiumReady()) {
        return std::u16string();
    }
    std::string bytes = Utf16ToUtf8(password);
    std::array<char, crypto_pwhash_STRBYTES> out{};
    const int rc =
        crypto_pwhash_str(out.data(), bytes.data(), bytes.size(), OpsLimit(), MemLimit());
    WipePassword(bytes);
    if (rc != 0) {
        return std::u16string();
    }
    std::u16string stored;
    for (size_t i = 0; i < out.size() && out[i] != '\0'; ++i) {
        stored.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i])));
    }
    return stored;
}

bool VerifyPassword(std::u16string_view password, std::u16string_view stored) {
    switch (StoredFormOf(stored)) {
        case StoredPasswordForm::LegacyDigest: {
            std::u16string digest = PasswordDigest(password);
            const bool equal = DigestsEqual(digest, stored);
            WipePassword(digest);
            return equal;
        }
        case StoredPasswordForm::Argon2id: {
            if (!SodiumReady()) {
                return false;
            }
            const std::string hash = AsciiOf(stored);
            if (hash.empty()) {
                return false;
            }
            std::string bytes = Utf16ToUtf8(password);
            const bool equal =
                crypto_pwhash_str_verify(hash.c_str(), bytes.data(), bytes.size()) == 0;
            WipePassword(bytes);
            return equal;
        }
        case StoredPasswordForm::None:
        case StoredPasswordForm::Unknown:
            break;
    }
    return false;
}

bool StoredPasswordNeedsUpgrade(std::u16string_view stored) {
    switch (StoredFormOf(stored)) {
        case StoredPasswordForm::LegacyDigest:
            return true;
        case StoredPasswordForm::Argon2id: {
            if (!SodiumReady()) {
                return false;
            }
            const std::string hash = AsciiOf(stored);
            return !hash.empty() &&
                   crypto_pwhash_str_needs_rehash(hash.c_str(), OpsLimit(), MemLimit()) == 1;
        }
        case StoredPasswordForm::None:
        case StoredPasswordForm::Unknown:
            break;
    }
    return false;
}

bool CheckPasswordAndUpgrade(std::u16string& password, std::u16string& stored) {
    const bool ok = VerifyPassword(password, stored);
    if (ok && StoredPasswordNeedsUpgrade(stored)) {
        std::u16string fresh = HashPassword(password);
        if (!fresh.empty()) {
            stored = std::move(fresh);
        }
    }
    WipePassword(password);
    return ok;
}

void WipePassword(std::u16string& password) {
    if (!password.empty()) {
        sodium_memzero(password.data(), password.size() * sizeof(char16_t));
    }
    password.clear();
}

void WipePassword(std::string& password) {
    if (!password.empty()) {
        sodium_memzero(password.data(), password.size());
    }
    password.clear();
}

void SetPasswordHashCost(PasswordHashCost cost) {
    g_cost = cost;
}

PasswordHashCost CurrentPasswordHashCost() {
    return g_cost;
}
