#pragma once

#include <QString>
#include <functional>

// Opens a link (web or file address) with the desktop's default application. The link is
// handed over as one address, never through a shell, so its text cannot become a command.
// Only http, https and file addresses are opened. False when it is empty, not such an
// address, or nothing could open it.
bool OpenLink(const QString& link);

// Answers OpenLink instead of the desktop (tests): gets each link that passed the checks and
// returns whether it "opened".
using OpenLinkHandler = std::function<bool(const QString& link)>;

// Installs a handler that answers every OpenLink from now on (an empty one brings the desktop
// back) and returns the previous one.
OpenLinkHandler SetOpenLinkHandler(OpenLinkHandler handler);
