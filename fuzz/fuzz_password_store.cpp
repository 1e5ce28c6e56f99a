#include <cstddef>
#include <cstdint>
#include <string>

#include "password/password_hash.h"

// The stored password value comes from the settings file: any text must give a plain answer
// quickly and never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool cheap = [] {
        SetPasswordHashCost(PasswordHashCost::MinimumForTests);
        return true;
    }();
    (void)cheap;
    if (size > 512) {
        return 0;
    }
    std::u16string stored;
    for (size_t i = 0; i < size; ++i) {
        stored.push_back(static_cast<char16_t>(data[i]));
    }
    StoredFormOf(stored);
    VerifyPassword(u"abc", stored);
    StoredPasswordNeedsUpgrade(stored);
    std::u16string password = u"abc";
    std::u16string copy = stored;
    CheckPasswordAndUpgrade(password, copy);
    return 0;
}
