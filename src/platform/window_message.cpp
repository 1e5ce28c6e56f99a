/*
 * Carries window messages as one custom Qt event type, either sent on the spot or queued.
 */
#include "platform/window_message.h"

#include <QCoreApplication>
#include <QObject>

CWindowMessage::CWindowMessage(UINT message_, WPARAM wParam_, LPARAM lParam_)
    : QEvent(EventType()), message(message_), wParam(wParam_), lParam(lParam_) {}

QEvent::Type CWindowMessage::EventType() {
    // The static registers a single number; registering again would give another one, and From
    // would no longer recognise the events.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CWindowMessage* CWindowMessage::From(QEvent* event) {
    if (event == nullptr || event->type() != EventType()) {
        return nullptr;
    }
    return static_cast<CWindowMessage*>(event);
}

LRESULT SendMessage(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam) {
    if (receiver == nullptr) {
        return 0;
    }
    // The event can live on the stack because sendEvent returns after delivery and takes no
    // ownership; the receiver leaves its answer in result.
    CWindowMessage event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.result;
}

bool PostMessage(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam) {
    if (receiver == nullptr) {
        return false;
    }
    // The queue owns the event and deletes it, also when the receiver goes first.
    QCoreApplication::postEvent(receiver, new CWindowMessage(message, wParam, lParam));
    return true;
}
