/*
 * Lists a folder's names through opendir() and readdir() and sorts them, since readdir() gives no
 * set order.
 */
#include "archive/folder_entries.h"

#include <dirent.h>

#include <algorithm>

std::vector<std::string> SortedEntryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Copied, since the next readdir() may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
