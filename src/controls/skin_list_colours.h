#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class CSkinListCtrl;

// The windows with a skinned list, each with colours of its own for it.
enum class SkinListWindow { Main, Folder };

// The colours (0x00BBGGRR) of a skinned list and its header, as a window sets them up.
struct SkinListColours {
    uint32_t text = 0x000000;
    uint32_t back = 0x000000;
    uint32_t selectedText = 0xFFFFFF;
    uint32_t selectionBack = 0xFF0000;
    uint32_t current = 0xFF0000;
    uint32_t headerText = 0x000000;
    uint32_t headerBack = 0x76554C;

    // Each colour from the description's text of its key ("#RRGGBB", like the colour
    // attributes), the value given here where the description has none:
    //   list_text_color, list_back_color, list_select_text_color, list_select_back_color,
    //   list_current_color, list_header_text_color, list_header_back_color
    // The colours `window` gives its list where the description gives none. The playing row
    // and the header's background keep what the list and its header already have.
    static SkinListColours WindowDefaults(SkinListWindow window, const CSkinListCtrl& list);

    using TextLookup = std::function<std::optional<QString>(const QString& key)>;
    SkinListColours FromTexts(const TextLookup& findText) const;

    // Sets them on the list and its header and repaints; the cells of items already added keep
    // the text colour they were given.
    void ApplyTo(CSkinListCtrl& list) const;
};
