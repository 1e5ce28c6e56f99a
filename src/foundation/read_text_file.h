#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Reads a whole text file into wide text: UTF-16LE when it starts with the FF FE mark (which
// is dropped), otherwise 8-bit text line by line, each byte becoming the character of the
// same code and each line followed by CR LF. Returns the number of characters read; 0 when
// the file cannot be opened or is empty.
size_t ReadTextFile(const std::filesystem::path& path, std::u16string& text);
