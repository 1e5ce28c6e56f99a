/*
 * Paints one list row in layers: background, the text of column 0, the other cells, grid lines and
 * last the focus frame, so each layer lies over the earlier ones. The texts come from the cells
 * passed with the row, while their colours come from the item's record or the drawer's own
 * palette. The painter's state is saved first and restored at the end, so the caller gets its
 * font, pen, clip and composition mode back.
 */
#include "controls/skin_list_drawer.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

#include "skin/picture_helpers.h"

namespace {

// Cuts the text with an ellipsis to fit the width. The callers' padding can leave a narrow column
// with no width at all, and then nothing is drawn.
void DrawCellText(QPainter& painter, const QFontMetrics& metrics, const QRect& rect,
                  const QString& text, Qt::Alignment align) {
    if (rect.width() <= 0) {
        return;
    }
    QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

}  // namespace

void SkinListDrawer::DrawRow(QPainter& painter, const QFont& font,
                             const std::vector<Column>& columns, const Row& row) const {
    if (row.record == nullptr || columns.empty()) {
        return;
    }
    const ListItemRecord& record = *row.record;
    painter.save();
    painter.setFont(font);
    QFontMetrics metrics(font);
    // The padding is two spaces wide: with a 4-pixel space, offset is 8 and a 100-pixel column
    // after column 0 has 84 pixels for text.
    int offset = 2 * metrics.horizontalAdvance(QLatin1Char(' '));

    QRect fill(row.bounds.left(), row.bounds.top(), row.bounds.width(), row.bounds.height());
    painter.fillRect(fill,
                     SkinColourToQColor(row.highlighted ? colours_.selectionBack : colours_.back));

    // Column 0 holds the item text; the list keeps it zero wide, so it normally shows nothing.
    const Column& first = columns[0];
    if (first.width > 0 && row.cells != nullptr && !row.cells->empty()) {
        painter.save();
        QRect label(first.left, fill.top(), first.width, fill.height());
        painter.setClipRect(label);
        uint32_t colour = row.highlighted          ? colours_.selectedText
                          : record.colours.empty() ? colours_.selectedText
                                                   : record.colours[0];
        if (record.current != 0) {
            colour = colours_.currentText;
        }
        painter.setPen(SkinColourToQColor(colour));
        DrawCellText(painter, metrics, label.adjusted(offset / 2, 0, -offset, 0), row.cells->at(0),
                     Qt::AlignLeft);
        painter.restore();
    }

    painter.setClipRect(fill);
    for (size_t i = 1; i < columns.size(); ++i) {
        uint32_t colour = colours_.selectedText;
        if (!row.highlighted) {
            colour = i < record.colours.size() ? record.colours[i] : colours_.selectedText;
        }
        // Tested after the highlight, so the current item keeps its own text colour even while
        // selected.
        if (record.current != 0) {
            colour = colours_.currentText;
        }
        const QString* text =
            (row.cells != nullptr && i < row.cells->size()) ? &row.cells->at(i) : nullptr;
        if (text == nullptr || text->isEmpty()) {
            continue;
        }
        QRect cell(columns[i].left, fill.top(), columns[i].width, fill.height());
        painter.setPen(SkinColourToQColor(colour));
        DrawCellText(painter, metrics, cell.adjusted(offset, 0, -offset, 0), *text,
                     columns[i].align);
    }

    if (gridLines_) {
        painter.setPen(SkinColourToQColor(colours_.grid));
        for (const Column& column : columns) {
            // A zero-width column would put its line one pixel left of its own edge, inside the
            // neighbouring cell.
            if (column.width > 0) {
                int x = column.left + column.width - 1;
                painter.drawLine(x, fill.top(), x, fill.bottom());
            }
        }
        painter.drawLine(fill.left(), fill.bottom(), fill.right(), fill.bottom());
    }

    if (row.focused) {
        // Drawn by exclusive-or like the platform's focus rectangle, so it shows on any colour.
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(Qt::white);
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        // A one-pixel outline extends one pixel past the rectangle's width and height, so both are
        // reduced to keep the frame inside the row.
        painter.drawRect(fill.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}
