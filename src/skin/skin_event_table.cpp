/*
 * Holds the delegates bound to control events in one map for the whole program. Bind stores them,
 * Find hands them out while keeping ownership, and both Find and DropWindow remove entries of
 * windows that are gone.
 */
#include "skin/skin_event_table.h"

#include <QObject>
#include <QPointer>
#include <map>

#include "skin/delegate.h"

namespace {

struct Entry {
    std::unique_ptr<Delegate> delegate;
    QPointer<QObject> window;
    // Only compared, never followed; it still identifies the window once the QPointer is null.
    const QObject* windowAddress = nullptr;
    // Tells an entry bound without a window, which stays valid, from one whose window is gone, as
    // both have a null QPointer.
    bool hadWindow = false;
};

std::map<uint32_t, Entry>& Table() {
    static std::map<uint32_t, Entry> table;
    return table;
}

}  // namespace

void CSkinEventTable::Bind(uint32_t key, std::unique_ptr<Delegate> delegate, QObject* window) {
    if (!delegate) {
        return;
    }
    Entry entry;
    entry.delegate = std::move(delegate);
    entry.window = window;
    entry.windowAddress = window;
    entry.hadWindow = window != nullptr;
    Table()[key] = std::move(entry);
}

Delegate* CSkinEventTable::Find(uint32_t key) {
    auto found = Table().find(key);
    if (found == Table().end()) {
        return nullptr;
    }
    if (found->second.hadWindow && found->second.window.isNull()) {
        Table().erase(found);
        return nullptr;
    }
    return found->second.delegate.get();
}

void CSkinEventTable::DropWindow(const QObject* window) {
    if (window == nullptr) {
        return;
    }
    for (auto it = Table().begin(); it != Table().end();) {
        if (it->second.windowAddress == window) {
            // erase returns the next entry, so the iterator must not be advanced again.
            it = Table().erase(it);
        } else {
            ++it;
        }
    }
}

size_t CSkinEventTable::Size() {
    return Table().size();
}
