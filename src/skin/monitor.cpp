/*
 * Gets the main window's monitor rectangle; the skin form keeps only its size, placed at the
 * origin.
 */
#include "skin/monitor.h"

#include "platform/main_window.h"

QRect CMonitor::ScreenRect() {
    return MonitorRectOfMainWindow();
}

SkinRect CMonitor::ScreenSkinRect() {
    const QRect rect = ScreenRect();
    return SkinRect{0, 0, rect.width(), rect.height()};
}
