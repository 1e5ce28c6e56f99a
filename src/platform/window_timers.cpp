/*
 * Keeps one QBasicTimer for each window id and translates Qt's timer ids back to those.
 */
#include "platform/window_timers.h"

#include <QObject>

bool CWindowTimers::Set(QObject* receiver, int id, int periodMs) {
    if (receiver == nullptr || periodMs < 0) {
        return false;
    }
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QBasicTimer>();
    }
    // Starting a running timer stops it first. If the start fails, the inactive entry stays in the
    // map, and IsActive and IdOf pass over it.
    timer->start(periodMs, receiver);
    return timer->isActive();
}

void CWindowTimers::Kill(int id) {
    auto found = timers_.find(id);
    if (found != timers_.end()) {
        found->second->stop();
        timers_.erase(found);
    }
}

void CWindowTimers::KillAll() {
    for (auto& entry : timers_) {
        entry.second->stop();
    }
    timers_.clear();
}

bool CWindowTimers::IsActive(int id) const {
    auto found = timers_.find(id);
    return found != timers_.end() && found->second->isActive();
}

int CWindowTimers::IdOf(int qtTimerId) const {
    for (const auto& entry : timers_) {
        if (entry.second->isActive() && entry.second->timerId() == qtTimerId) {
            return entry.first;
        }
    }
    // A timer set under id 0 could not be told from no match.
    return 0;
}
