#pragma once

#include <functional>
#include <string>
#include <string_view>

// Writers that replace a file atomically first write a temporary file beside it. A writer
// killed before its rename leaves that file behind; these remove such leftovers, each writer
// its own name pattern only, before it writes again.

// Removes the files of `folder` whose names `isStale` accepts (only regular files are
// offered; symbolic links and folders stay whatever their names).
void RemoveTemporaries(const std::string& folder,
                       const std::function<bool(std::string_view name)>& isStale);

// A temporary name for `fileName` that RemoveStaleTemporaries recognises: fileName + ".tmp" +
// this process's id + "-", to which the writer appends what makes it unique.
std::string TemporaryPrefix(std::string_view fileName);

// Removes the temporaries of `fileName` in `folder` (named as TemporaryPrefix says) whose
// process no longer runs, or that belong to this process, which never writes two at once.
// Those of another live process may be in the middle of a write and stay.
void RemoveStaleTemporaries(const std::string& folder, std::string_view fileName);
