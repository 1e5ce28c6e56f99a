#pragma once

#include <QString>
#include <string>

#include "app/recording_name_layout.h"

// How the camera names its recordings, as the viewer reads it from its skin: the main window
// description's layout texts and the folder window's video extension.
struct ToolRecordingNames {
    RecordingNameLayout layout;
    QString videoExt;
};

// Reads them from the skin pack `pack`, or, when empty, from the viewer's own pack and
// description names (ViewerSkinDefaults). False with one sentence in `error`.
bool LoadToolRecordingNames(const std::string& pack, ToolRecordingNames* names, std::string* error);
