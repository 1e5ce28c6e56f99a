#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The stream cipher of skin pack entries: RC4 whose exchange step is done with three
// exclusive-ors. When both indices meet, that exchange clears the element instead of
// leaving it alone, in the key schedule and in the key stream alike. Existing packs are
// enciphered with exactly this stream, so it must not be "corrected" to textbook RC4.
class CRC4 {
public:
    static constexpr size_t kKeySize = 16;
    using Key = std::array<uint8_t, kKeySize>;

    // Runs the key schedule; every entry of a pack gets an object of its own.
    explicit CRC4(const Key& key);

    // Enciphers or deciphers (the same operation) the next `size` bytes of the stream.
    void Process(uint8_t* data, size_t size);

private:
    std::array<uint8_t, 256> state_{};
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};
