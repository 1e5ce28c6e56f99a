#pragma once

#include <string>

struct CardMount;

// Unmounts one of the card's own file systems: directly where the process may (umount2), or
// through the desktop's disk service (udisks over the system bus), which lets the user unmount
// what they mounted. False when neither worked; the file system is then still mounted.
bool UnmountCardFileSystem(const CardMount& mount);
