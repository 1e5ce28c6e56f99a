#include "archive/sha256_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

Sha256Stream::Sha256Stream() {
    crypto_hash_sha256_init(&m_state);
}

void Sha256Stream::Add(const uint8_t* data, size_t size) {
    crypto_hash_sha256_update(&m_state, data, size);
}

std::string Sha256Stream::FinishHex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&m_state, digest);
    crypto_hash_sha256_init(&m_state);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(sizeof digest * 2);
    for (unsigned char byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 15]);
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
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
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
