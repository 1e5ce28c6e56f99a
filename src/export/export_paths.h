#pragma once

#include <string>

// What the export asks of the paths it is given.

// Whether `path` names a regular file.
bool IsFile(const std::string& path);
// Whether `a` and `b` name one file (or folder), by whatever paths.
bool SameFile(const std::string& a, const std::string& b);
// The folder of `path` ("." for a bare name) and its last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
