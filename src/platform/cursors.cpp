/*
 * Switches between wait, hand and ordinary cursors through Qt.
 */
#include "platform/cursors.h"

#include <QGuiApplication>
#include <QWidget>

CWaitCursor::CWaitCursor() {
    if (QGuiApplication::instance() != nullptr) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

// Takes one entry off Qt's override stack, so ending an inner object leaves the outer wait cursor
// showing.
CWaitCursor::~CWaitCursor() {
    if (QGuiApplication::instance() != nullptr) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void SetHandCursor(QWidget* window, bool on) {
    if (window == nullptr) {
        return;
    }
    if (on) {
        window->setCursor(Qt::PointingHandCursor);
    } else {
        window->unsetCursor();
    }
}
