/*
 * Counts drop-down entries from the window's description alone, without creating a window. The
 * description is parsed and laid out into records, and a recursive walk through controls, sheet
 * pages and groups adds its counts to one shared map.
 */
#include "card/setup_list_lengths.h"

#include "foundation/xml_node.h"
#include "skin/skin_description.h"

namespace {

// The kind numbers of the skin's control table.
constexpr int32_t kSheetKind = 9;
constexpr int32_t kDropDownKind = 14;

// Where the window is placed does not matter here.
constexpr SkinRect kAnyScreen{0, 0, 1920, 1080};

void Count(const SkinContainerRecord& container, std::map<std::u16string, int>& lengths) {
    for (const SkinControlRecord& control : container.controls) {
        if (control.element == nullptr) {
            continue;
        }
        if (control.kind == kDropDownKind) {
            // The map starts a new name at 0, so a list without entries is present with 0 and not
            // missing. Two controls of one name with 2 and 3 entries give 5.
            lengths[control.name] += static_cast<int>(control.element->GetChildren(u"list").size());
        } else if (control.kind == kSheetKind) {
            for (const XmlNode* page : control.element->GetChildren(u"page")) {
                // Each page gets its own record and the same walk, so lists in sheets nested
                // inside pages count too.
                SkinContainerRecord pageItems;
                CSkinDescription::DescribeContainer(*page, kAnyScreen, pageItems);
                Count(pageItems, lengths);
            }
        }
    }
    for (const SkinGroupRecord& group : container.groups) {
        Count(group.contents, lengths);
    }
}

}  // namespace

std::map<std::u16string, int> SetupListLengths(std::u16string_view description) {
    CSkinDescription parsed;
    parsed.Parse(description);
    parsed.Describe(kAnyScreen);
    std::map<std::u16string, int> lengths;
    Count(parsed.Items(), lengths);
    return lengths;
}
