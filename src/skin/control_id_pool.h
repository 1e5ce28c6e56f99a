#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>
#include <utility>

class QObject;

// Control ids of one row of the kind table, for the whole process. The same window object
// asking again for the same name gets the same id, so a window built twice keeps its ids and
// bound events. Ids stay inside the range the skin message filter routes: when the range is
// used up, ids of windows that are gone are handed out again.
class CControlIdPool {
public:
    CControlIdPool(uint32_t base, uint32_t count) : base_(base), count_(count), next_(base) {}

    uint32_t Allocate(const QString& name, QObject* owner);

    uint32_t Base() const { return base_; }
    uint32_t Count() const { return count_; }

    // The pool of a control kind (0-18), or null for any other number.
    static CControlIdPool* ForKind(int kind);

private:
    struct Entry {
        uint32_t id = 0;
        QPointer<QObject> owner;
    };
    using Key = std::pair<const void*, QString>;

    uint32_t base_;
    uint32_t count_;
    uint32_t next_;
    std::map<Key, Entry> entries_;
};
