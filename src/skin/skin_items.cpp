/*
 * Keeps the controls, areas, images and texts of a skin by name, and its groups in a list. A
 * control is reached in two steps: the kind number selects a collection, then the name selects the
 * entry in it. Entries hold guarded pointers that turn null when Qt destroys a window first, so a
 * window is tested before it is used. A reload can hide controls and mark records inactive without
 * erasing them; destruction deletes the windows still alive.
 */
#include "skin/skin_items.h"

#include <array>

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

// A name already present keeps its entry: a different live window is deleted first, while the same
// window just gets the new id. The returned reference survives later additions, because map nodes
// do not move.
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

// Kinds that share a collection share names: 10 and 13 both give 9, so a control added under one
// is found under the other.
int CSkinItems::CollectionOf(int kind) {
    // 0-1 image buttons, 2 edit boxes, 3 statics, 4 lists, 5 speed gauges, 6 sliders, 7 maps,
    // 8 graphs, 9 sheets, 10-13 buttons, 14 drop-down lists, 15-16 pickers, 17 players,
    // 18 trip timelines, 19 progress bars.
    static constexpr std::array<int, 20> kCollection = {0, 0, 1, 2,  3,  4,  5,  6,  7,  8,
                                                        9, 9, 9, 9, 10, 11, 11, 12, 13, 14};
    // Callers index an array with the result, so an unknown kind must become -1 here.
    if (kind < 0 || kind >= static_cast<int>(kCollection.size())) {
        return -1;
    }
    return kCollection[static_cast<size_t>(kind)];
}

CSkinControlArray* CSkinItems::Controls(int kind) {
    const int collection = CollectionOf(kind);
    return collection >= 0 ? &controls_[static_cast<size_t>(collection)] : nullptr;
}

const CSkinControlArray* CSkinItems::Controls(int kind) const {
    const int collection = CollectionOf(kind);
    return collection >= 0 ? &controls_[static_cast<size_t>(collection)] : nullptr;
}

QWidget* CSkinItems::FindControl(int kind, const QString& name) const {
    const CSkinControlArray* controls = Controls(kind);
    const CSkinControlItem* item = controls != nullptr ? controls->Find(name) : nullptr;
    return item != nullptr ? item->window.data() : nullptr;
}

// Gives 0 once the window is gone, even though the entry still holds its old id.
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
    for (CSkinControlArray& controls : controls_) {
        controls.HideAll();
    }
}

// Named records stay in their maps, so pointers from the Find methods remain valid and old values
// last until rewritten. Controls are not touched.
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

// Deleting a window in one collection may clear guarded pointers in another; those entries are
// then skipped.
void CSkinItems::DestroyControls() {
    for (CSkinControlArray& controls : controls_) {
        controls.DestroyAll();
    }
}
