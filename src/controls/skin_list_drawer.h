#pragma once

#include <QFont>
#include <QRect>
#include <Qt>
#include <cstdint>
#include <vector>

#include "controls/list_item_record.h"

class QPainter;

// Draws one row of the skinned list from its record and the column layout. It knows nothing of
// the widget, so the same drawing serves the screen, off-screen pictures and the benchmark.
class SkinListDrawer {
public:
    struct Colours {
        uint32_t selectedText = 0xFFFFFF;
        uint32_t selectionBack = 0xFF0000;
        uint32_t currentText = 0xFF0000;
        uint32_t back = 0x000000;
        uint32_t grid = 0xC0C0C0;
    };
    struct Column {
        int left = 0;  // x of the cell's left edge in the painter's coordinates
        int width = 0;
        Qt::Alignment align = Qt::AlignLeft;
    };
    struct Row {
        QRect bounds;  // the item's rectangle: first column's left edge to the last one's right
        const ListItemRecord* record = nullptr;
        const std::vector<QString>* cells = nullptr;  // the texts the list shows now
        bool highlighted = false;
        bool focused = false;  // the item has the focus and the list has the focus
    };

    Colours& GetColours() { return colours_; }
    const Colours& GetColours() const { return colours_; }
    void SetGridLines(bool on) { gridLines_ = on; }
    bool GridLines() const { return gridLines_; }

    void DrawRow(QPainter& painter, const QFont& font, const std::vector<Column>& columns,
                 const Row& row) const;

private:
    Colours colours_;
    bool gridLines_ = false;
};
