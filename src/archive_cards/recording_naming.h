#pragma once

#include <QString>

#include "recordings/recording_name_layout.h"

// How the viewer reads recording names: the main window's layout texts and the folder window's
// video extension. The viewer takes them from its windows' descriptions, the tool from the
// viewer's skin pack.
struct ViewerNaming {
    RecordingNameLayout layout;
    QString videoExt;
};
