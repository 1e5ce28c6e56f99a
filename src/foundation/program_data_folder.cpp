#include "foundation/program_data_folder.h"

#include <system_error>

// TARK_DATA_FROM_BIN comes from the build, which knows where it installs the data folder.

namespace {

bool HoldsFile(const std::filesystem::path& folder, const std::filesystem::path& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / name, error);
}

}  // namespace

std::filesystem::path ProgramDataFolder(const std::filesystem::path& executableFolder,
                                        const std::filesystem::path& settingsName,
                                        const std::filesystem::path& dataFromBin) {
    if (HoldsFile(executableFolder, settingsName) || dataFromBin.empty()) {
        return executableFolder;
    }
    const std::filesystem::path data = executableFolder / dataFromBin;
    if (!HoldsFile(data, settingsName)) {
        return executableFolder;
    }
    // "/usr/bin/../share/tark810" reads badly in a message and in the skin folder a window
    // remembers; the real path is what the user would look for.
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(data, error);
    return error ? data.lexically_normal() : real;
}

std::filesystem::path ProgramDataFolder(const std::filesystem::path& executableFolder,
                                        const std::filesystem::path& settingsName) {
    return ProgramDataFolder(executableFolder, settingsName, InstalledDataFromBin());
}

std::filesystem::path InstalledDataFromBin() {
    return std::filesystem::path(TARK_DATA_FROM_BIN);
}
