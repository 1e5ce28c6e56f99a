/*
 * Computes SHA-256 digests with OpenSSL, over data added piece by piece or over a whole file.
 * Sha256Stream keeps one digest context that the constructor starts, Add() feeds and FinishHex()
 * closes and starts again; FileSha256Hex() runs a file through such a stream in blocks.
 */
#include "archive/sha256_stream.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

struct Sha256Stream::Context {
    Context() : digest(EVP_MD_CTX_new()) { Start(); }
    ~Context() { EVP_MD_CTX_free(digest); }
    void Start() { EVP_DigestInit_ex(digest, EVP_sha256(), nullptr); }
    EVP_MD_CTX* digest;
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(const uint8_t* data, size_t size) {
    EVP_DigestUpdate(m_context->digest, data, size);
}

std::string Sha256Stream::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->digest, digest, &length);
    // A finished context takes no more data until it is initialised anew.
    m_context->Start();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size_t{length} * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF gives "af".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

std::string FileSha256Hex(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "Cannot read \"" + path + "\": " + std::strerror(errno) + ".";
        return {};
    }
    Sha256Stream hash;
    // One block of 1 MiB serves the whole file, so memory use does not grow with its size.
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; it is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = "Cannot read \"" + path + "\": " + std::strerror(errno) + ".";
            ::close(fd);
            return {};
        }
        if (got == 0) {
            break;
        }
        hash.Add(buffer.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    return hash.FinishHex();
}
