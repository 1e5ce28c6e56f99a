#include "skin/control_id_pool.h"

#include <QObject>
#include <array>
#include <set>

uint32_t CControlIdPool::Allocate(const QString& name, QObject* owner) {
    const Key key{owner, name};
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        found->second.owner = owner;
        return found->second.id;
    }
    uint32_t id = 0;
    if (next_ < base_ + count_) {
        id = next_++;
    } else {
        // The range is used up: take the lowest id whose window is gone. Its entry goes, so
        // the id belongs to one (window, name) pair only.
        std::set<uint32_t> freed;
        for (const auto& entry : entries_) {
            if (entry.second.owner.isNull()) {
                freed.insert(entry.second.id);
            }
        }
        std::set<uint32_t> live;
        for (const auto& entry : entries_) {
            if (!entry.second.owner.isNull()) {
                live.insert(entry.second.id);
            }
        }
        for (uint32_t candidate : freed) {
            if (live.count(candidate) == 0) {
                id = candidate;
                break;
            }
        }
        if (id == 0) {
            // Every id is in use by a live window: count on past the range, as ids must stay
            // unique; such a control's notifications are not routed.
            id = next_++;
        } else {
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.id == id) {
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    Entry entry;
    entry.id = id;
    entry.owner = owner;
    entries_[key] = entry;
    return id;
}

CControlIdPool* CControlIdPool::ForKind(int kind) {
    static std::array<CControlIdPool, 14> pools = {
        CControlIdPool(0xE100, 256),   // image buttons (0, 1)
        CControlIdPool(0xE200, 256),   // edit boxes
        CControlIdPool(0xE300, 256),   // statics
        CControlIdPool(0xE400, 256),   // lists
        CControlIdPool(0xE500, 256),   // speed gauges
        CControlIdPool(0xE800, 256),   // sliders
        CControlIdPool(0xE600, 256),   // maps
        CControlIdPool(0xE700, 256),   // graphs
        CControlIdPool(0xE900, 256),   // sheets
        CControlIdPool(0xEA00, 1024),  // buttons (10-13)
        CControlIdPool(0xEE00, 256),   // drop-down lists
        CControlIdPool(0xEF00, 80),    // date and time pickers (15, 16)
        CControlIdPool(0xEF50, 176),   // players
        CControlIdPool(0xE000, 256),   // progress bars (they report nothing)
    };
    static constexpr std::array<int, 19> kPoolOfKind = {0, 0, 1, 2, 3,  4,  5,  6,  7, 8,
                                                        9, 9, 9, 9, 10, 11, 11, 12, 13};
    if (kind < 0 || kind >= static_cast<int>(kPoolOfKind.size())) {
        return nullptr;
    }
    return &pools[static_cast<size_t>(kPoolOfKind[static_cast<size_t>(kind)])];
}
