#pragma once

#include <string>
#include <vector>

// One command of tark810-tool. Each command's source file registers itself with a
// static ToolCommandRegistration, so adding a command touches no other file.
struct ToolCommand {
    const char* name;
    const char* usage;  // shown by `tark810-tool help`, without the program name
    // Receives the arguments after the command name. Prints its JSON result on standard
    // output and errors as one sentence on standard error; returns the exit status.
    int (*run)(const std::vector<std::string>& args);
};

class ToolCommandRegistration {
public:
    explicit ToolCommandRegistration(const ToolCommand& command);
};

const std::vector<ToolCommand>& RegisteredToolCommands();

// Prints "tark810-tool: <message>" on standard error and returns 2, the exit status of
// a usage or input error.
int ToolError(const std::string& message);

// The whole tool: `argv` as main() receives it; the command it names runs, or the usage is
// printed. Returns the exit status.
int RunToolCommand(int argc, char** argv);

// The commands module's entry (RunToolCommand), looked up by this name once it is loaded.
extern "C" int tark810_tool_run(int argc, char** argv);
inline constexpr const char* kToolModuleEntry = "tark810_tool_run";
