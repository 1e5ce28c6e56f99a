#pragma once

#include <string>

#include "archive_cards/recording_naming.h"

// Reads the viewer's naming from a skin pack as the viewer takes it. `pack` empty: the pack the
// built viewer beside this tool uses (its settings description names it and the two descriptions).
// False with one sentence in *error.
bool LoadViewerNaming(const std::string& pack, ViewerNaming* naming, std::string* error);
