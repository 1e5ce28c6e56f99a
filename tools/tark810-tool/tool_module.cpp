#include "tool_command.h"

// Every command but the lean ones main.cpp runs itself lives in this module, with the libraries
// they need (Qt, GStreamer, cairo, ...): main.cpp loads it only for those commands.
extern "C" __attribute__((visibility("default"))) int tark810_tool_run(int argc, char** argv) {
    return RunToolCommand(argc, argv);
}
