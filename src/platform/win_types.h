#pragma once

#include <cstdint>

// The integer types of window messages, kept with their customary names so that message
// handlers read like the windows they stand in for.
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;  // red + 256 * green + 65536 * blue

inline constexpr WPARAM MakeWParam(uint32_t low, uint32_t high) {
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
inline constexpr uint32_t LoWord(uintptr_t value) {
    return static_cast<uint32_t>(value & 0xFFFFu);
}
inline constexpr uint32_t HiWord(uintptr_t value) {
    return static_cast<uint32_t>((value >> 16) & 0xFFFFu);
}

inline constexpr COLORREF MakeColorRef(uint32_t red, uint32_t green, uint32_t blue) {
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
inline constexpr uint32_t ColorRefRed(COLORREF colour) {
    return colour & 0xFFu;
}
inline constexpr uint32_t ColorRefGreen(COLORREF colour) {
    return (colour >> 8) & 0xFFu;
}
inline constexpr uint32_t ColorRefBlue(COLORREF colour) {
    return (colour >> 16) & 0xFFu;
}

// The transparent colour of skin pictures unless a description says otherwise.
inline constexpr COLORREF kMagenta = MakeColorRef(255, 0, 255);
