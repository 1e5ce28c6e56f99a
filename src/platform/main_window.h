#pragma once

#include <QRect>

class QWidget;

// The application's main window, as the window layer knows it: the monitor rectangle follows
// it, and message boxes without an owner sit above it.
void SetAppMainWindow(QWidget* window);
// Null while there is none (also after it has been destroyed).
QWidget* AppMainWindow();

// (0, 0, width, height) of the screen that shows the main window, or of the primary screen
// when there is no main window; an empty rectangle when there is no screen at all.
QRect MonitorRectOfMainWindow();
