#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of /proc/<pid>/mountinfo: which device (major:minor) is mounted where, with what
// file system. Text fields are unescaped (the kernel writes space, tab, newline and backslash
// as \040, \011, \012 and \134).
struct MountInfoEntry {
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string root;        // the part of the file system that is mounted ("/" mostly)
    std::string mountPoint;  // where it is mounted
    std::string fsType;
    std::string source;  // "/dev/sdb1", "tmpfs", ...
};

// Parses the whole text. Lines that do not have the shape of a mountinfo line are skipped,
// so a damaged or truncated text still yields every line that could be read.
std::vector<MountInfoEntry> ParseMountInfo(std::string_view text);

// Undoes the kernel's octal escapes: a backslash with three octal digits of value 0-255
// becomes that byte; any other backslash stays as it is.
std::string UnescapeMountField(std::string_view field);

// The file names of the active swap areas in a /proc/swaps text (header line skipped).
std::vector<std::string> ParseSwaps(std::string_view text);
