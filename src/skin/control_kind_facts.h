#pragma once

#include <cstdint>
#include <string_view>

// Control kinds by number, as windows pass them to look controls up.
enum SkinControlKind : int {
    kSkinImgButton = 0,
    kSkinImgCheckBox = 1,
    kSkinEditBox = 2,
    kSkinStatic = 3,
    kSkinListCtrl = 4,
    kSkinSpeed = 5,
    kSkinSlider = 6,
    kSkinMap = 7,
    kSkinGraph = 8,
    kSkinSheet = 9,
    kSkinRadio = 10,
    kSkinGroupBox = 11,
    kSkinButton = 12,
    kSkinCheckBox = 13,
    kSkinComboBox = 14,
    kSkinDate = 15,
    kSkinTime = 16,
    kSkinVrkPlayer = 17,
    kSkinTimeline = 18,
    kSkinProgress = 19,
    kSkinCalendar = 20,
};

// Everything about a kind of control but how its window is made (that is the kind's row in the
// control kind table, next to its class). The facts need no widget, so a description reads the
// same in every build, whichever rows it registers; the id pools and the item store's
// collections follow from them.
struct SkinControlKindFacts {
    int32_t kind = 0;
    // The "type" value that names the kind, compared ignoring letter case. Kind 0 has none: it
    // is what a missing or unknown type makes.
    std::u16string_view type;
    // The kind's control ids. Kinds with the same base share one pool; the skin message filter
    // routes `idCount` ids from the base.
    uint32_t idBase = 0;
    uint32_t idCount = 0;
    // The kind whose collection, and so whose name space, this kind shares; its own number when
    // it has one of its own.
    int32_t collection = 0;
};

// The facts of a kind, or null for a number no kind has.
const SkinControlKindFacts* FindControlKindFacts(int32_t kind);

// The kind number of a control's "type", compared ignoring letter case; 0 for a missing or
// unknown type.
int32_t SkinControlKind(std::u16string_view type);

// Makes a kind known beyond the system's own (the stand-in kind of a test); its type must live
// as long as the process (a literal). Refused, returning false, when the number or the type is
// taken, when the collection is neither its own nor one a known kind owns, or when its ids
// overlap another pool's or name a shared base with another count.
bool AddControlKindFacts(const SkinControlKindFacts& facts);
