#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

class QObject;

// Control ids of the kinds with one id base, for the whole process. The same window object
// asking again for the same name gets the same id, so a window built twice keeps its ids and
// bound events. Ids stay inside the range the skin message filter routes: when the range is
// used up, the lowest id of a window that is gone is handed out again.
//
// Every allocation costs a few look-ups, however many controls exist: the pool learns that a
// window is gone when it is destroyed instead of searching for gone windows.
class CControlIdPool {
public:
    CControlIdPool(uint32_t base, uint32_t count);
    ~CControlIdPool();
    CControlIdPool(const CControlIdPool&) = delete;
    CControlIdPool& operator=(const CControlIdPool&) = delete;

    uint32_t Allocate(const QString& name, QObject* owner);

    uint32_t Base() const { return base_; }
    uint32_t Count() const { return count_; }

    // The pool of a control kind, from the kind's id base and count; null for a number no kind
    // has.
    static CControlIdPool* ForKind(int kind);

private:
    // The owner's address only: the window may be gone, and another one may take its place.
    using Key = std::pair<const void*, QString>;

    void Watch(QObject* owner);
    void OwnerGone(const void* owner);

    uint32_t base_;
    uint32_t count_;
    uint32_t next_;
    std::map<Key, uint32_t> ids_;  // ordered, so one owner's names lie side by side
    std::unordered_map<uint32_t, Key> keyOfId_;
    std::set<uint32_t> gone_;  // ids of windows that are gone, lowest first
    std::unordered_set<const void*> watched_;
    // Receives the owners' destruction; going first, it takes the connections with it.
    std::unique_ptr<QObject> watcher_;
};
