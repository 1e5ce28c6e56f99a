/*
 * Keeps one optional row per control kind in a process-wide array indexed by kind number. Register
 * and Find first make sure the platform rows are in, so a row registered later by a caller
 * replaces the platform's row for that kind.
 */
#include "skin/control_kind_table.h"

#include <array>
#include <optional>

namespace {

std::array<std::optional<SkinControlKindRow>, kSkinControlKindCount>& Rows() {
    static std::array<std::optional<SkinControlKindRow>, kSkinControlKindCount> rows;
    return rows;
}

void EnsurePlatformRows() {
    static bool registered = false;
    if (!registered) {
        // Set before the call, because Register comes back through here and would otherwise
        // recurse without end.
        registered = true;
        RegisterPlatformControlKinds();
    }
}

}  // namespace

void CControlKindTable::Register(SkinControlKindRow row) {
    EnsurePlatformRows();
    if (row.kind < 0 || row.kind >= kSkinControlKindCount || !row.create) {
        return;
    }
    const int kind = row.kind;
    Rows()[static_cast<size_t>(kind)] = std::move(row);
}

const SkinControlKindRow* CControlKindTable::Find(int kind) {
    EnsurePlatformRows();
    if (kind < 0 || kind >= kSkinControlKindCount) {
        return nullptr;
    }
    const auto& row = Rows()[static_cast<size_t>(kind)];
    return row ? &*row : nullptr;
}

void CControlKindTable::Unregister(int kind) {
    if (kind >= 0 && kind < kSkinControlKindCount) {
        Rows()[static_cast<size_t>(kind)].reset();
    }
}
