#pragma once

#include <QString>
#include <string>

#include "recordings/recording_name_layout.h"

// How the viewer reads recording names, taken from a skin pack as the viewer takes it: the
// main window's layout texts and the folder window's video extension.
struct ViewerNaming {
    RecordingNameLayout layout;
    QString videoExt;
};

// `pack` empty: the pack the built viewer beside this tool uses (its settings description
// names it and the two descriptions). False with one sentence in *error.
bool LoadViewerNaming(const std::string& pack, ViewerNaming* naming, std::string* error);
