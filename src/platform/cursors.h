#pragma once

class QWidget;

// The wait cursor for the life of the object (nested ones stack).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Shows the hand cursor over `window` (on), or its ordinary cursor again (off).
void SetHandCursor(QWidget* window, bool on);
