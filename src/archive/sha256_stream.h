#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// SHA-256 over bytes that come in pieces, as a copy reads them. OpenSSL's, which uses the
// processor's SHA instructions where it has them: hashing is what an import out of the page
// cache spends most of its time on.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Add(const uint8_t* data, size_t size);
    // The digest as 64 lower-case hex digits; the stream starts again afterwards.
    std::string FinishHex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The SHA-256 of a whole file; empty with one sentence in *error when it cannot be read.
std::string FileSha256Hex(const std::string& path, std::string* error);
