/*
 * Holds the rows by kind number and brings in the platform's own before the first registration or
 * look-up.
 */
#include "skin/control_kind_table.h"

#include <map>

namespace {

std::map<int, SkinControlKindRow>& Rows() {
    static std::map<int, SkinControlKindRow> rows;
    return rows;
}

void EnsurePlatformRows() {
    static bool registered = false;
    if (!registered) {
        // Set before the call, so that a Register made from inside it does not start the
        // registration again.
        registered = true;
        RegisterPlatformControlKinds();
    }
}

}  // namespace

void CControlKindTable::Register(SkinControlKindRow row) {
    // Platform rows go in first, so a caller's row for the same kind replaces theirs.
    EnsurePlatformRows();
    if (FindControlKindFacts(row.kind) == nullptr || !row.create) {
        return;
    }
    const int kind = row.kind;
    Rows().insert_or_assign(kind, std::move(row));
}

const SkinControlKindRow* CControlKindTable::Find(int kind) {
    EnsurePlatformRows();
    const auto& rows = Rows();
    auto found = rows.find(kind);
    return found != rows.end() ? &found->second : nullptr;
}

void CControlKindTable::Unregister(int kind) {
    Rows().erase(kind);
}
