/*
 * A word-wrapped plain-text label that turns left-button presses and double-clicks into commands
 * to the parent while notify_ is set; otherwise, and for other buttons, it ignores the event, so
 * Qt offers it to the parent widget.
 */
#include "skin/skin_static.h"

#include <QMouseEvent>

#include "platform/control_id.h"
#include "platform/message_numbers.h"

CSkinStatic::CSkinStatic(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CSkinStatic::mousePressEvent(QMouseEvent* event) {
    if (!notify_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    NotifyParentCommand(this, STN_CLICKED);
}

void CSkinStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!notify_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    NotifyParentCommand(this, STN_DBLCLK);
}
