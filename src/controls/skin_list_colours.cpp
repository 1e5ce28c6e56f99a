/*
 * Turns the description's colour texts into a set of list colours and writes such a set to a list
 * and its header. FromTexts leaves its own object alone and returns a changed copy, which ApplyTo
 * can then put on the list.
 */
#include "controls/skin_list_colours.h"

#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "skin/skin_values.h"

SkinListColours SkinListColours::FromTexts(const TextLookup& findText) const {
    SkinListColours colours = *this;
    // Pairs each key with a pointer to its member, so one loop serves all the colours.
    const struct {
        const char* key;
        uint32_t SkinListColours::*colour;
    } keys[] = {
        {"list_text_color", &SkinListColours::text},
        {"list_back_color", &SkinListColours::back},
        {"list_select_text_color", &SkinListColours::selectedText},
        {"list_select_back_color", &SkinListColours::selectionBack},
        {"list_current_color", &SkinListColours::current},
        {"list_header_text_color", &SkinListColours::headerText},
        {"list_header_back_color", &SkinListColours::headerBack},
    };
    for (const auto& key : keys) {
        if (const std::optional<QString> text = findText(QString::fromLatin1(key.key))) {
            // The colour held so far is passed as the fallback. Red comes first in the text but
            // lowest in the number: "#102030" becomes 0x302010.
            colours.*key.colour =
                SkinColourText(text->trimmed().toStdU16String(), colours.*key.colour);
        }
    }
    return colours;
}

void SkinListColours::ApplyTo(CSkinListCtrl& list) const {
    list.textColour = text;
    list.backColour = back;
    list.selectedTextColour = selectedText;
    list.selectionBackColour = selectionBack;
    list.currentTextColour = current;
    if (CSkinHeaderCtrl* header = list.Header()) {
        header->textColour = headerText;
        header->backColour = headerBack;
        header->update();
    }
    list.viewport()->update();
}
