/*
 * Keeps one process-wide map from kind number to facts, filled from the constant table on first
 * use and extended by AddControlKindFacts. Look-ups by number go straight to the map, while
 * look-ups by type name walk it and fall back to kind 0. An addition uses both look-ups to see
 * that its number and name are free, then checks collection and id range before it enters the map.
 */
#include "skin/control_kind_facts.h"

#include <map>

#include "foundation/text_codec.h"

namespace {

// One line per kind. The skin message filter routes 256 ids from each base, 1024 from that of
// the buttons and 80 from that of the pickers; the player takes the rest of the pickers' block,
// and the progress bars, which report nothing, the block below the image buttons.
constexpr SkinControlKindFacts kSystemKinds[] = {
    {kSkinImgButton, u"", 0xE100, 256, kSkinImgButton},
    {kSkinImgCheckBox, u"imgcheckbox", 0xE100, 256, kSkinImgButton},
    {kSkinEditBox, u"editbox", 0xE200, 256, kSkinEditBox},
    {kSkinStatic, u"static", 0xE300, 256, kSkinStatic},
    {kSkinListCtrl, u"listctrl", 0xE400, 256, kSkinListCtrl},
    {kSkinSpeed, u"speed", 0xE500, 256, kSkinSpeed},
    {kSkinSlider, u"slider", 0xE800, 256, kSkinSlider},
    {kSkinMap, u"map", 0xE600, 256, kSkinMap},
    {kSkinGraph, u"graph", 0xE700, 256, kSkinGraph},
    {kSkinSheet, u"sheet", 0xE900, 256, kSkinSheet},
    {kSkinRadio, u"radio", 0xEA00, 1024, kSkinRadio},
    {kSkinGroupBox, u"groupbox", 0xEA00, 1024, kSkinRadio},
    {kSkinButton, u"button", 0xEA00, 1024, kSkinRadio},
    {kSkinCheckBox, u"checkbox", 0xEA00, 1024, kSkinRadio},
    {kSkinComboBox, u"combobox", 0xEE00, 256, kSkinComboBox},
    {kSkinDate, u"date", 0xEF00, 80, kSkinDate},
    {kSkinTime, u"time", 0xEF00, 80, kSkinDate},
    {kSkinVrkPlayer, u"vrkplayer", 0xEF50, 176, kSkinVrkPlayer},
    {kSkinTimeline, u"timeline", 0xF000, 256, kSkinTimeline},
    {kSkinProgress, u"progress", 0xE000, 256, kSkinProgress},
    {kSkinCalendar, u"calendar", 0xF100, 256, kSkinCalendar},
};

std::map<int32_t, SkinControlKindFacts>& Kinds() {
    static std::map<int32_t, SkinControlKindFacts> kinds = [] {
        std::map<int32_t, SkinControlKindFacts> made;
        for (const SkinControlKindFacts& facts : kSystemKinds) {
            made.emplace(facts.kind, facts);
        }
        return made;
    }();
    return kinds;
}

bool IdsFit(const SkinControlKindFacts& added) {
    const uint64_t begin = added.idBase;
    const uint64_t end = begin + added.idCount;
    for (const auto& [kind, known] : Kinds()) {
        // An equal base means a shared pool, which has a single size: 0xEA00 with 1024 ids joins
        // the buttons, with 256 it is refused.
        if (known.idBase == added.idBase) {
            if (known.idCount != added.idCount) {
                return false;
            }
            continue;
        }
        // Ranges are half-open, so neighbours may touch: base 0xF200 fits behind the calendar's
        // 0xF100 + 256, while 0xF1FF overlaps it. The sums are 64-bit because a base near the top
        // of uint32_t would otherwise wrap past this test.
        const uint64_t knownBegin = known.idBase;
        const uint64_t knownEnd = knownBegin + known.idCount;
        if (begin < knownEnd && knownBegin < end) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The pointer stays good while kinds are added, since std::map does not move its nodes.
const SkinControlKindFacts* FindControlKindFacts(int32_t kind) {
    const auto& kinds = Kinds();
    auto found = kinds.find(kind);
    return found != kinds.end() ? &found->second : nullptr;
}

int32_t SkinControlKind(std::u16string_view type) {
    if (type.empty()) {
        return kSkinImgButton;
    }
    const std::u16string folded = FoldCase(type);
    for (const auto& [kind, facts] : Kinds()) {
        if (!facts.type.empty() && folded == FoldCase(facts.type)) {
            return kind;
        }
    }
    return kSkinImgButton;
}

bool AddControlKindFacts(const SkinControlKindFacts& facts) {
    // A result of kind 0 means the name is free, so the empty type, which also gives 0, needs its
    // own test.
    if (facts.kind < 0 || FindControlKindFacts(facts.kind) != nullptr || facts.type.empty() ||
        facts.idCount == 0 || SkinControlKind(facts.type) != kSkinImgButton) {
        return false;
    }
    // A shared collection must be one its kind owns: 10 passes, 13 does not, because its own
    // collection is 10.
    if (facts.collection != facts.kind) {
        const SkinControlKindFacts* owner = FindControlKindFacts(facts.collection);
        if (owner == nullptr || owner->collection != owner->kind) {
            return false;
        }
    }
    if (!IdsFit(facts)) {
        return false;
    }
    Kinds().emplace(facts.kind, facts);
    return true;
}
