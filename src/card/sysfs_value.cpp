/*
 * Reads small text files whole and turns their contents into numbers, and undoes the escapes in
 * udev link names. The parsers are strict: apart from trailing white space the entire text must
 * match, and failure is reported by an empty optional or false.
 */
#include "card/sysfs_value.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
    // O_NONBLOCK keeps the open from waiting if the path turns out to be a pipe without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        // Checked before appending, so a text of exactly `limit` bytes passes: with 4096, one more
        // byte makes the whole read fail.
        if (text.size() + static_cast<size_t>(got) > limit) {
            ok = false;  // a cut text could hide what matters at its end
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

namespace {

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

template <typename T>
bool ParseDigits(std::string_view text, T* value) {
    // Demands a digit first, which rules out an empty text and a sign for whichever number type is
    // used.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, *value);
    // The end check refuses "12a", where from_chars stops after 12; a value too large for the type
    // sets the error instead.
    return error == std::errc() && ptr == end;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<uint64_t> ParseSysfsUnsigned(std::string_view text) {
    uint64_t value = 0;
    if (!ParseDigits(TrimRight(text), &value)) {
        return std::nullopt;
    }
    return value;
}

bool ParseSysfsDeviceNumber(std::string_view text, uint32_t* major, uint32_t* minor) {
    text = TrimRight(text);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    // The outputs count only when the result is true: "8:x" stores 8 in `major` and then fails on
    // the second half.
    return ParseDigits(text.substr(0, colon), major) && ParseDigits(text.substr(colon + 1), minor);
}

std::string DecodeUdevName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // The bound ensures that both digits exist. In "A\x20B" the escape at index 1 yields byte
        // 32, a space; skipping 3 here and 1 in the loop goes on at "B".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int high = HexValue(name[i + 2]);
            const int low = HexValue(name[i + 3]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}
