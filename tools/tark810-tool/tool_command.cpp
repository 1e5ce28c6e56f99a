/*
 * Keeps the table of commands and runs the one named by the first argument. Registrations fill the
 * table before RunToolCommand searches it, and each command gets only the arguments after its
 * name.
 */
#include "tool_command.h"

#include <algorithm>
#include <cstdio>

namespace {

// A static inside a function is made on first use, so a registration in another source file finds
// the table ready whatever the order in which static objects are constructed.
std::vector<ToolCommand>& CommandTable() {
    static std::vector<ToolCommand> table;
    return table;
}

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: tark810-tool COMMAND [ARGS...]\n\ncommands:\n");
    // A copy is sorted, as the table's order depends on the order of registration.
    std::vector<ToolCommand> sorted = CommandTable();
    std::sort(sorted.begin(), sorted.end(), [](const ToolCommand& a, const ToolCommand& b) {
        return std::string(a.name) < std::string(b.name);
    });
    for (const ToolCommand& command : sorted) {
        std::fprintf(out, "  %s\n", command.usage);
    }
}

}  // namespace

ToolCommandRegistration::ToolCommandRegistration(const ToolCommand& command) {
    CommandTable().push_back(command);
}

const std::vector<ToolCommand>& RegisteredToolCommands() {
    return CommandTable();
}

int ToolError(const std::string& message) {
    std::fprintf(stderr, "tark810-tool: %s\n", message.c_str());
    return 2;
}

int RunToolCommand(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    // With two commands of one name, the one registered first runs.
    for (const ToolCommand& command : CommandTable()) {
        if (name == command.name) {
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    ToolError("unknown command \"" + name + "\"; run \"tark810-tool help\" for the list.");
    return 2;
}
