#include "skin/crc4.h"

namespace {

// Deliberately not std::swap: when a and b are the same element the result is 0, and the
// packs in the field depend on that.
inline void XorExchange(uint8_t& a, uint8_t& b) {
    a ^= b;
    b ^= a;
    a ^= b;
}

}  // namespace

CRC4::CRC4(const Key& key) {
    for (size_t n = 0; n < state_.size(); ++n) {
        state_[n] = static_cast<uint8_t>(n);
    }
    uint8_t j = 0;
    for (size_t n = 0; n < state_.size(); ++n) {
        j = static_cast<uint8_t>(j + state_[n] + key[n % kKeySize]);
        XorExchange(state_[n], state_[j]);
    }
}

void CRC4::Process(uint8_t* data, size_t size) {
    for (size_t n = 0; n < size; ++n) {
        i_ = static_cast<uint8_t>(i_ + 1);
        j_ = static_cast<uint8_t>(j_ + state_[i_]);
        XorExchange(state_[i_], state_[j_]);
        data[n] ^= state_[static_cast<uint8_t>(state_[i_] + state_[j_])];
    }
}
