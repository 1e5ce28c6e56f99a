/*
 * Finds where reading a file fails and puts such a failure into words.
 */
#include "read_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

std::string ReadFailureSentence(const std::string& path,
                                const CTelemetryTrackReader::ReadFailure& failure) {
    return "reading \"" + path + "\" failed at byte " + std::to_string(failure.offset) + ": " +
           std::strerror(failure.error) + ".";
}

std::optional<CTelemetryTrackReader::ReadFailure> FirstReadFailure(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<char> block(1 << 20);
    uint64_t offset = 0;
    std::optional<CTelemetryTrackReader::ReadFailure> failure;
    for (;;) {
        const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
        // A signal interrupted the read: the same offset is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // errno is saved before close can change it. The offset is the start of the read that
            // failed, not the exact bad byte within the block.
            failure = CTelemetryTrackReader::ReadFailure{errno, offset};
            break;
        }
        if (got == 0) {
            break;
        }
        // A short read is no end of file; the next one goes on where it stopped.
        offset += static_cast<uint64_t>(got);
    }
    ::close(fd);
    return failure;
}
