#pragma once

#include <filesystem>

// The folder that holds a program's own files: its settings description, the skin pack, the
// skin pictures (in its "skin" subfolder) and the report template.
//
// A build tree keeps them beside the executable. An installed package keeps them in its data
// folder, found at `dataFromBin` relative to the executable's folder ("../share/tark810" from
// /usr/bin), so an installation under another prefix still finds its own files and never those
// of another one. The folder holding `settingsName` wins, the executable's own folder first, so
// a build tree never picks up an installed copy. When neither holds it, the executable's folder,
// where the missing settings description is then reported as it always was.
std::filesystem::path ProgramDataFolder(const std::filesystem::path& executableFolder,
                                        const std::filesystem::path& settingsName,
                                        const std::filesystem::path& dataFromBin);

// The same with the data folder of this build's installation.
std::filesystem::path ProgramDataFolder(const std::filesystem::path& executableFolder,
                                        const std::filesystem::path& settingsName);

// The data folder of this build's installation, relative to the folder of its executables.
std::filesystem::path InstalledDataFromBin();
