#pragma once

#include <string_view>

// The picture size of a baseline or progressive JPEG stream, from its first frame header.
// False when the bytes are no JPEG stream or end before a frame header with a size.
bool ReadJpegSize(std::string_view bytes, int& width, int& height);
