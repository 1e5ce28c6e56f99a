#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "controls/list_item_record.h"

// The items of a skinned list: per row the texts shown now and the record kept since the item
// was added. Rows are kept in display order; sorting reorders them and carries the selection.
class SkinListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Item {
        // What the cells show when it differs from the recorded texts; empty until a cell's
        // text is changed, so that a long list keeps one array of texts per item.
        std::vector<QString> cells;
        ListItemRecord record;
        std::vector<QString> tips;  // a cell's tooltip by column; none past the end

        const std::vector<QString>& Shown() const { return cells.empty() ? record.texts : cells; }
    };

    explicit SkinListModel(QObject* parent = nullptr);
    ~SkinListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void AppendColumn(const QString& title, Qt::Alignment align);
    void SetColumnTitle(int column, const QString& title);
    Qt::Alignment ColumnAlignment(int column) const;

    int AppendItem(Item item);
    // Appends the items in one insertion, so that the view lays its rows out once for all of
    // them; returns the first one's row.
    int AppendItems(std::vector<Item> items);
    bool RemoveItem(int row);
    void RemoveAll();
    int ItemCount() const { return static_cast<int>(items_.size()); }
    Item* ItemAt(int row);
    const Item* ItemAt(int row) const;
    void SetCellText(int row, int column, const QString& text);
    void SetCellTip(int row, int column, const QString& tip);
    void NotifyRowChanged(int row);

    // Stable sort of the rows by the recorded texts of a column in the user's collation order
    // (the order people expect of a list, not code units); persistent indexes (selection,
    // focus) follow their rows.
    void SortByRecordText(int column, bool ascending);

    void SetRowHeight(int height) { rowHeight_ = height; }
    // The longest text (in characters) a column's cells have shown since the list was last
    // emptied: what the column needs to show whole, without measuring every row.
    QString LongestText(int column) const;

private:
    struct ColumnInfo {
        QString title;
        Qt::Alignment align;
    };
    std::vector<ColumnInfo> columns_;
    void NoteText(size_t column, const QString& text);

    std::vector<Item> items_;
    std::vector<QString> longest_;
    int rowHeight_ = 18;
};
