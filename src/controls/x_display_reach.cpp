#include "controls/x_display_reach.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsNumber(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

bool DisplayIsOnThisMachine(std::string_view displayName) {
    // A socket's own path ("/tmp/.X11-unix/X0", a launcher's "/tmp/launch-x/org.x:0").
    if (!displayName.empty() && displayName.front() == '/') {
        return true;
    }
    std::string_view protocol;
    if (const size_t slash = displayName.find('/'); slash != std::string_view::npos) {
        protocol = displayName.substr(0, slash);
        displayName.remove_prefix(slash + 1);
    }
    const size_t colon = displayName.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view host = displayName.substr(0, colon);
    std::string_view number = displayName.substr(colon + 1);
    if (const size_t dot = number.find('.'); dot != std::string_view::npos) {
        if (!IsNumber(number.substr(dot + 1))) {
            return false;
        }
        number = number.substr(0, dot);
    }
    if (!IsNumber(number)) {
        return false;
    }
    if (protocol == "unix") {
        return host.empty() || host == "unix";
    }
    // Any other protocol names a network; a host (even this machine's own name, or localhost)
    // is reached over one, and "host::0" is DECnet.
    return protocol.empty() && (host.empty() || host == "unix");
}
