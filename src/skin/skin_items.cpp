#include "skin/skin_items.h"

#include "skin/control_kind_facts.h"

CSkinControlArray::~CSkinControlArray() {
    DestroyAll();
}

CSkinControlItem* CSkinControlArray::Find(const QString& name) {
    auto found = items_.find(name);
    return found != items_.end() ? &found->second : nullptr;
}

const CSkinControlItem* CSkinControlArray::Find(const QString& name) const {
    auto found = items_.find(name);
    return found != items_.end() ? &found->second : nullptr;
}

CSkinControlItem& CSkinControlArray::Add(const QString& name, uint32_t id, QWidget* window) {
    CSkinControlItem& item = items_[name];
    if (item.window && item.window != window) {
        delete item.window.data();
    }
    item.id = id;
    item.window = window;
    return item;
}

void CSkinControlArray::HideAll() {
    for (auto& entry : items_) {
        if (entry.second.window) {
            entry.second.window->hide();
        }
    }
}

void CSkinControlArray::DestroyAll() {
    // Deleting one control can take others with it (a sheet deletes its pages and their
    // controls); the guarded pointers of those are cleared by then.
    for (auto& entry : items_) {
        if (entry.second.window) {
            delete entry.second.window.data();
        }
    }
    items_.clear();
}

CSkinItems::~CSkinItems() {
    DestroyControls();
}

CSkinControlArray* CSkinItems::Controls(int kind) {
    const SkinControlKindFacts* facts = FindControlKindFacts(kind);
    return facts != nullptr ? &controls_[facts->collection] : nullptr;
}

const CSkinControlArray* CSkinItems::Controls(int kind) const {
    const SkinControlKindFacts* facts = FindControlKindFacts(kind);
    if (facts == nullptr) {
        return nullptr;
    }
    auto found = controls_.find(facts->collection);
    return found != controls_.end() ? &found->second : nullptr;
}

QWidget* CSkinItems::FindControl(int kind, const QString& name) const {
    const CSkinControlArray* controls = Controls(kind);
    const CSkinControlItem* item = controls != nullptr ? controls->Find(name) : nullptr;
    return item != nullptr ? item->window.data() : nullptr;
}

uint32_t CSkinItems::FindControlId(int kind, const QString& name) const {
    const CSkinControlArray* controls = Controls(kind);
    const CSkinControlItem* item = controls != nullptr ? controls->Find(name) : nullptr;
    return item != nullptr && item->window ? item->id : 0;
}

CSkinArea* CSkinItems::FindArea(const QString& name) {
    auto found = areas_.find(name);
    return found != areas_.end() ? &found->second : nullptr;
}

CSkinImage* CSkinItems::FindImage(const QString& name) {
    auto found = images_.find(name);
    return found != images_.end() ? &found->second : nullptr;
}

CSkinText* CSkinItems::FindText(const QString& key) {
    auto found = texts_.find(key);
    return found != texts_.end() ? &found->second : nullptr;
}

const CSkinText* CSkinItems::FindText(const QString& key) const {
    auto found = texts_.find(key);
    return found != texts_.end() ? &found->second : nullptr;
}

void CSkinItems::HideAllControls() {
    for (auto& [owner, controls] : controls_) {
        controls.HideAll();
    }
}

void CSkinItems::ClearItems() {
    for (auto& entry : areas_) {
        entry.second.active = false;
    }
    for (auto& entry : images_) {
        entry.second.active = false;
    }
    for (auto& entry : texts_) {
        entry.second.active = false;
    }
    groups_.clear();
}

void CSkinItems::DestroyControls() {
    for (auto& [owner, controls] : controls_) {
        controls.DestroyAll();
    }
}
