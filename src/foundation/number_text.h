#pragma once

#include <cstdint>
#include <string_view>

// Reads an integer the way the descriptions and settings files expect: optional leading white
// space, an optional sign, then decimal digits up to the first non-digit; 0 when there are no
// digits. Values beyond the 32-bit range saturate instead of overflowing.
int32_t WideToLong(std::u16string_view text);
