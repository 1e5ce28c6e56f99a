/*
 * Works out a list's colours in layers: the window's defaults first, then the description's texts
 * over them, and last the write to the list and its header. WindowDefaults reads two of the
 * colours back from the list and header, so after ApplyTo it returns what was applied there.
 */
#include "controls/skin_list_colours.h"

#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "skin/skin_values.h"

namespace {

// Has no playing row or header background colour, as those two are read from the list and header.
struct WindowListColours {
    SkinListWindow window;
    uint32_t text;
    uint32_t back;
    uint32_t selectedText;
    uint32_t selectionBack;
    uint32_t headerText;
};

// Both windows mark the selection alike; the main window's list is light on dark grey, the
// folder window's black on white.
constexpr WindowListColours kWindowListColours[] = {
    {SkinListWindow::Main, 0xFFFFFF, 0x484848, 0x000000, 0xEACAB6, 0xFFFFFF},
    {SkinListWindow::Folder, 0x000000, 0xFFFFFF, 0x000000, 0xEACAB6, 0xFFFFFF},
};

}  // namespace

SkinListColours SkinListColours::WindowDefaults(SkinListWindow window, const CSkinListCtrl& list) {
    SkinListColours colours;
    // A window without a row here would keep the struct's own initial values.
    for (const WindowListColours& row : kWindowListColours) {
        if (row.window == window) {
            colours.text = row.text;
            colours.back = row.back;
            colours.selectedText = row.selectedText;
            colours.selectionBack = row.selectionBack;
            colours.headerText = row.headerText;
        }
    }
    colours.current = list.currentTextColour;
    if (const CSkinHeaderCtrl* header = list.Header()) {
        colours.headerBack = header->backColour;
    }
    return colours;
}

SkinListColours SkinListColours::FromTexts(const TextLookup& findText) const {
    SkinListColours colours = *this;
    // Pairs each key with the member it sets, so a new colour needs a line here and one in
    // ApplyTo.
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
            // The colour so far goes in as the fallback. Texts have red first and the value blue
            // first: "#B6CAEA" is 0xEACAB6.
            colours.*key.colour =
                SkinColourText(text->trimmed().toStdU16String(), colours.*key.colour);
        }
    }
    return colours;
}

// The fields are plain members that repaint nothing by themselves, hence the two updates.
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
