#include "skin/control_id_pool.h"

#include <QObject>

#include "skin/control_kind_facts.h"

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
    const SkinControlKindFacts* facts = FindControlKindFacts(kind);
    if (facts == nullptr) {
        return nullptr;
    }
    // One pool per id base, made when a kind of it first asks; kinds that share the base share
    // the pool.
    static std::map<uint32_t, std::unique_ptr<CControlIdPool>> pools;
    std::unique_ptr<CControlIdPool>& pool = pools[facts->idBase];
    if (pool == nullptr) {
        pool = std::make_unique<CControlIdPool>(facts->idBase, facts->idCount);
    }
    return pool.get();
}
