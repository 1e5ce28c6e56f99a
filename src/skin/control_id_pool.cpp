#include "skin/control_id_pool.h"

#include <QObject>
#include <array>

CControlIdPool::CControlIdPool(uint32_t base, uint32_t count)
    : base_(base), count_(count), next_(base), watcher_(std::make_unique<QObject>()) {}

CControlIdPool::~CControlIdPool() {
    watcher_.reset();
}

void CControlIdPool::Watch(QObject* owner) {
    if (owner == nullptr || !watched_.insert(owner).second) {
        return;
    }
    const void* address = owner;
    QObject::connect(
        owner, &QObject::destroyed, watcher_.get(), [this, address] { OwnerGone(address); },
        Qt::DirectConnection);
}

void CControlIdPool::OwnerGone(const void* owner) {
    watched_.erase(owner);
    // The entries stay: a window made again at the same address gets its ids back, unless
    // they were handed to someone else meanwhile.
    for (auto it = ids_.lower_bound(Key{owner, QString()});
         it != ids_.end() && it->first.first == owner; ++it) {
        gone_.insert(it->second);
    }
}

uint32_t CControlIdPool::Allocate(const QString& name, QObject* owner) {
    const Key key{owner, name};
    if (auto found = ids_.find(key); found != ids_.end()) {
        gone_.erase(found->second);
        Watch(owner);
        if (owner == nullptr) {
            gone_.insert(found->second);
        }
        return found->second;
    }
    uint32_t id = 0;
    if (next_ < base_ + count_ || gone_.empty()) {
        // Past the range only when every id in it is in use by a live window: ids must stay
        // unique, and such a control's notifications are not routed.
        id = next_++;
    } else {
        id = *gone_.begin();
        gone_.erase(gone_.begin());
        // The id now belongs to this pair only.
        if (auto previous = keyOfId_.find(id); previous != keyOfId_.end()) {
            ids_.erase(previous->second);
            keyOfId_.erase(previous);
        }
    }
    ids_.emplace(key, id);
    keyOfId_.emplace(id, key);
    Watch(owner);
    if (owner == nullptr) {
        gone_.insert(id);  // no window holds it
    }
    return id;
}

CControlIdPool* CControlIdPool::ForKind(int kind) {
    static std::array<CControlIdPool, 15> pools = {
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
        CControlIdPool(0xF000, 256),   // trip timelines
        CControlIdPool(0xE000, 256),   // progress bars (they report nothing)
    };
    static constexpr std::array<int, 20> kPoolOfKind = {0, 0, 1, 2,  3,  4,  5,  6,  7,  8,
                                                        9, 9, 9, 9, 10, 11, 11, 12, 13, 14};
    if (kind < 0 || kind >= static_cast<int>(kPoolOfKind.size())) {
        return nullptr;
    }
    return &pools[static_cast<size_t>(kPoolOfKind[static_cast<size_t>(kind)])];
}
