#pragma once

#include <string_view>

// Whether an X display name (as in DISPLAY: "[protocol/][host]:number[.screen]", or the path
// of a socket) makes the connection through a local socket to a server on this machine. Only
// over such a socket can the server be handed a descriptor of our memory: a display reached
// over the network, forwarded from elsewhere or to localhost (as a secure shell forwards it),
// cannot read the frames where they lie. Names that cannot be read count as not local.
bool DisplayIsOnThisMachine(std::string_view displayName);
