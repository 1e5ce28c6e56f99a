#pragma once

#include <QEvent>

#include "platform/win_types.h"

class QObject;

// A window message delivered through Qt's event queue: (message, wParam, lParam) with the
// receiver's answer in `result`. Sent messages run at once and nested, inside the sender's
// call; posted ones run when the event loop next gets to them.
class CWindowMessage : public QEvent {
public:
    CWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The Qt event type of every window message, registered once per process.
    static QEvent::Type EventType();
    // The message inside `event`, or null when the event is something else.
    static CWindowMessage* From(QEvent* event);

    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
};

// Delivers the message synchronously and returns the receiver's result (0 when there is no
// receiver or nobody answered).
LRESULT SendMessage(QObject* receiver, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Queues the message for the receiver; false when there is no receiver. A message posted to a
// window that is destroyed before it runs is dropped with the window.
bool PostMessage(QObject* receiver, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// A pointer as the lParam of a message (WM_COMMAND carries the sending control this way).
inline LPARAM PointerToLParam(const void* pointer) {
    return static_cast<LPARAM>(reinterpret_cast<intptr_t>(pointer));
}
template <typename T>
T* LParamToPointer(LPARAM lParam) {
    // The message carries the pointer as a number; it comes back here unchanged.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<T*>(static_cast<intptr_t>(lParam));
}
