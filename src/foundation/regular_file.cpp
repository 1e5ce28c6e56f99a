/*
 * Loads a regular file through one descriptor, so the type and size checks concern the very file
 * that is then read.
 */
#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<uint64_t>(info.st_size) <= limit) {
        bytes.emplace();
        // The size only serves as a reservation; the loop reads until end of file, since the
        // length may change meanwhile.
        bytes->reserve(static_cast<size_t>(info.st_size));
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A file that grows past the limit while it is read is refused all the same.
            if (got < 0 || bytes->size() + static_cast<size_t>(got) > limit) {
                // Bytes already read are dropped, so a caller gets the whole content or nullopt,
                // while an empty file gives an empty vector.
                bytes.reset();
                break;
            }
            if (got == 0) {
                break;
            }
            bytes->insert(bytes->end(), buffer, buffer + got);
        }
    }
    ::close(fd);
    return bytes;
}
