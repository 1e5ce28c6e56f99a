#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_archive_places.h"
#include "cmd_archive_search.h"
#include "tool_command.h"

// tark810-tool starts with the archive core and SQLite alone: an archive search is over in a
// few milliseconds, and loading and binding the libraries of the other commands (Qt, GStreamer,
// cairo, ...) would cost the search several times its own work. Those commands are in the
// module libtark_tool_commands.so, loaded when one of them is asked for.

namespace {

constexpr const char* kModuleName = "libtark_tool_commands.so";

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    std::string self(path, static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

// In the build tree's lib/ beside bin/, or where it is installed, the modules folder relative
// to <prefix>/bin.
std::vector<std::string> ModuleCandidates() {
    const std::string bin = ProgramFolder();
    return {bin + "/../lib/" + kModuleName, bin + "/" TARK_MODULE_FROM_BIN "/" + kModuleName,
            bin + "/" + kModuleName};
}

int RunModule(int argc, char** argv) {
    std::string failure;
    for (const std::string& candidate : ModuleCandidates()) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0) {
            continue;
        }
        // Every symbol bound at once, as for the program itself.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            failure = dlerror();
            continue;
        }
        // The module stays for the rest of the process: its commands' libraries keep state
        // until exit.
        const auto run = reinterpret_cast<int (*)(int, char**)>(dlsym(handle, kToolModuleEntry));
        if (run != nullptr) {
            return run(argc, argv);
        }
        failure = std::string(candidate) + " has no " + kToolModuleEntry;
    }
    return ToolError("its commands cannot be loaded (" +
                     (failure.empty() ? std::string(kModuleName) + " is not installed" : failure) +
                     ").");
}

}  // namespace

int main(int argc, char** argv) {
    // `archive search` and `archive places` run here, as the module's `archive` command would
    // run them.
    if (argc >= 3 && std::strcmp(argv[1], "archive") == 0) {
        const std::vector<std::string> rest(argv + 3, argv + argc);
        if (std::strcmp(argv[2], "search") == 0) {
            return ArchiveSearchCommand(rest);
        }
        if (std::strcmp(argv[2], "places") == 0) {
            return ArchivePlacesCommand(rest);
        }
    }
    return RunModule(argc, argv);
}
