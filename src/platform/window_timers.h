#pragma once

#include <QBasicTimer>
#include <map>
#include <memory>

class QObject;

// Window timers addressed by the window's own ids (SetTimer / KillTimer). Qt hands every timer
// an id of its own; this keeps the mapping, so a timerEvent asks which of the window's timers
// fired. Setting an id that runs already restarts it with the new period.
class CWindowTimers {
public:
    bool Set(QObject* receiver, int id, int periodMs);
    void Kill(int id);
    void KillAll();
    bool IsActive(int id) const;
    // The window's id of the Qt timer `qtTimerId`, or 0 when it is none of these.
    int IdOf(int qtTimerId) const;

private:
    std::map<int, std::unique_ptr<QBasicTimer>> timers_;
};
