#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 over bytes that come in pieces, as a copy reads them.
class Sha256Stream {
public:
    Sha256Stream();
    void Add(const uint8_t* data, size_t size);
    // The digest as 64 lower-case hex digits; the stream starts again afterwards.
    std::string FinishHex();

private:
    crypto_hash_sha256_state m_state;
};

// The SHA-256 of a whole file; empty with one sentence in *error when it cannot be read.
std::string FileSha256Hex(const std::string& path, std::string* error);
