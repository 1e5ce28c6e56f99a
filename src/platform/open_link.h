#pragma once

#include <QString>
#include <functional>

// Opens a web address (http or https) with the desktop's browser. The link is handed over as
// one address, never through a shell, so its text cannot become a command. Every other
// address is refused, files too: a link from a skin or a page must not start whatever program
// the desktop associates with a file it names. False when it is empty, not such an address,
// or nothing could open it.
bool OpenLink(const QString& link);

// Answers OpenLink instead of the desktop (tests): gets each link that passed the checks and
// returns whether it "opened".
using OpenLinkHandler = std::function<bool(const QString& link)>;

// Installs a handler that answers every OpenLink from now on (an empty one brings the desktop
// back) and returns the previous one.
OpenLinkHandler SetOpenLinkHandler(OpenLinkHandler handler);

// Called at most once when a local file could not be opened, with the reason in the desktop's
// or the system's words (may be empty).
using OpenFailure = std::function<void(const QString& reason)>;

// Opens a file or folder the viewer itself wrote (a report's workbook, an exported clip's
// folder) with the desktop's opener (xdg-open, or gio), started as a program with the path as
// its one argument. The opener says only through its exit status whether an application took
// the file, so it is watched: when it cannot be started or ends with a failure, `onFailure`
// gets its reason, possibly before this returns. An opener that ends after 20 s was running
// the application and its end is no failure. An opener still running keeps running when the
// viewer ends. False when it failed at once.
bool OpenLocalPath(const QString& path, const OpenFailure& onFailure = {});

// Answers OpenLocalPath instead of the desktop (tests): gets the absolute path and returns
// whether it "opened"; false fails with an empty reason.
using OpenLocalPathHandler = std::function<bool(const QString& path)>;

// Installs a handler that answers every OpenLocalPath from now on (an empty one brings the
// desktop's opener back) and returns the previous one.
OpenLocalPathHandler SetOpenLocalPathHandler(OpenLocalPathHandler handler);
