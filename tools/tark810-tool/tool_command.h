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
