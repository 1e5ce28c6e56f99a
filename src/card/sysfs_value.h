#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of the small text files of /sys and of the names udev gives its links.

// The whole file; nullopt when it cannot be opened or read, or is longer than `limit`.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit = 4096);

// A decimal number as sysfs writes it: digits, optionally followed by white space (the
// newline). Anything else, and values beyond 64 bits, give nullopt.
std::optional<uint64_t> ParseSysfsUnsigned(std::string_view text);

// "major:minor" as in the "dev" files of /sys/block.
bool ParseSysfsDeviceNumber(std::string_view text, uint32_t* major, uint32_t* minor);

// udev writes unsafe bytes of a link name (labels in /dev/disk/by-label) as \xHH; this gives
// the bytes back. A backslash not followed by "x" and two hex digits stays as it is.
std::string DecodeUdevName(std::string_view name);
