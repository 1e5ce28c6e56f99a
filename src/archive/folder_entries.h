#pragma once

#include <string>
#include <vector>

// The names in a folder as the file system gives them (bytes), "." and ".." left out, in byte
// order, so walks of a card and of the archive visit the same tree the same way every time.
// Empty when the folder cannot be read.
std::vector<std::string> SortedEntryNames(const std::string& folder);
