/*
 * Remembers the main window in one shared guarded pointer and finds the monitor size from it.
 */
#include "platform/main_window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

// QPointer turns null when the widget is destroyed, so no stale address is handed out.
QPointer<QWidget>& MainWindowPointer() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void SetAppMainWindow(QWidget* window) {
    MainWindowPointer() = window;
}

QWidget* AppMainWindow() {
    return MainWindowPointer().data();
}

QRect MonitorRectOfMainWindow() {
    if (QGuiApplication::instance() == nullptr) {
        return {};
    }
    QScreen* screen = nullptr;
    if (QWidget* window = AppMainWindow()) {
        screen = window->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {};
    }
    // Only the size is used: a 1920x1080 screen at (1920, 0) gives (0, 0, 1920, 1080).
    return QRect(QPoint(0, 0), screen->geometry().size());
}
