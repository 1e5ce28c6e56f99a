#pragma once

#include <string>

// Where the archive is, read without Qt or the media libraries, so the tool's archive commands
// start without them.

// --archive, else the setting Archive\Folder (a leading "~" is the home folder), else
// ~/Videos/TARK810.
std::string ArchiveFolderSetting(const std::string& given);

// `folder` with a leading "~" or "~/" read as the home folder ($HOME), as a shell reads it.
std::string ExpandHomeFolder(const std::string& folder);
