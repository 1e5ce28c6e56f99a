#pragma once

#include <QRect>

#include "skin/skin_values.h"

// The display monitor nearest to the application's main window (the primary one while there
// is none); skin descriptions place their top-level items in its rectangle.
class CMonitor {
public:
    // (0, 0, width, height) of that monitor.
    static QRect ScreenRect();
    static SkinRect ScreenSkinRect();
};
