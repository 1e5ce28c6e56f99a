#pragma once

#include <QString>

// Opens a link (web or file address) with the desktop's default application. The link is
// handed over as one address, never through a shell, so its text cannot become a command.
// False when it is empty, not an address, or nothing could open it.
bool OpenLink(const QString& link);
