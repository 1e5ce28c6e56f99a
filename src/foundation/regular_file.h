#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The whole content of a regular file of at most `limit` bytes; nullopt for anything else.
// The file is opened without blocking and looked at before a byte is read, so a FIFO, a
// device or a folder put in a file's place is refused at once instead of hanging the reader.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, size_t limit);
