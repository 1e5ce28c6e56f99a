#pragma once

// What the program's start hands the main window's module (libtark_main_window.so) once the
// password gate has been passed, and the one function the module offers for it. Plain C types:
// the module carries its own copy of every library it shares with the program.
struct MainWindowStart {
    const char16_t* executablePath;  // zero-terminated
    int firstGateAnswer;             // 1 the right password was given, -1 a wrong one
};

// Runs the main window modally; 1 when it stopped at a missing settings or skin description.
using RunMainWindowFunction = int (*)(const MainWindowStart* start);

inline constexpr const char* kRunMainWindowSymbol = "TarkRunMainWindow";
inline constexpr const char* kMainWindowModuleName = "libtark_main_window.so";
