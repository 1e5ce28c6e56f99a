#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// MD5 message digest (RFC 1321). Feed bytes with Update in any pieces, then take Final once.
class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    Md5();
    void Update(const void* data, size_t length);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // Pads the message and returns its digest; the object then starts a new message.
    Digest Final();

    static Digest Of(std::string_view bytes);

private:
    void Reset();
    void Transform(const uint8_t* block);

    std::array<uint32_t, 4> state_{};
    uint64_t bitCount_ = 0;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
};
