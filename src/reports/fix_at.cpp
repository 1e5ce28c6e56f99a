#include "reports/fix_at.h"

#include <ctime>
#include <limits>

CGps FixAt(const std::vector<CGps>& track, int64_t ms) {
    if (track.empty()) {
        return CGps{};
    }
    // The player's position and the fix times meet as 32-bit unsigned numbers, so a position
    // of -1 (no graph) lies after every fix.
    const uint32_t at = static_cast<uint32_t>(ms);
    for (size_t i = 1; i < track.size(); ++i) {
        if (static_cast<uint32_t>(track[i].timeMs) > at) {
            return track[i - 1];
        }
    }
    return track.back();
}

std::string LocalTimeText(int64_t seconds, const char* format) {
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max()) {
        return std::string();
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return std::string();
    }
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}
