#pragma once

#include <functional>
#include <string>

#include "card/removable_drive.h"

class CSkinDialog;

// The main window's "format a memory card" command: lists the removable cards, lets the user
// choose one, asks for confirmation naming the card, checks that it is safe to format
// (unmounting the card's own file systems), formats it and reports the outcome. When no card
// is listed it shows the skin's "format_no_card" text, or nothing without that text.
void RunFormatCommand(CSkinDialog* mainWindow);

// Where the command finds its devices and how it unmounts; tests point it at a fake device
// tree and record the unmounts instead of doing them.
struct FormatCommandHooks {
    DeviceRoots roots;
    // Empty: the real unmount (UnmountCardFileSystem).
    std::function<bool(const CardMount& mount)> unmount;
};

// Installs `hooks` and returns the previous ones.
FormatCommandHooks SetFormatCommandHooks(FormatCommandHooks hooks);
