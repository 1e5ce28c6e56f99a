#pragma once

#include <QPersistentModelIndex>
#include <QString>
#include <QTreeView>
#include <cstdint>
#include <vector>

#include "controls/skin_list_drawer.h"

class CSkinHeaderCtrl;
class CSkinListFeeder;
class SkinListModel;

// The report list of the skinned windows: owner-drawn rows in the list's own colours, one
// "current" item in a colour of its own, sorting by a header click on the recorded texts and
// an optional fit of the last column to the list's width. Column 0 is a hidden column of width
// 0 that the list adds itself; the owner's columns are 1, 2, ...
class CSkinListCtrl : public QTreeView {
    Q_OBJECT
public:
    // Column formats as the descriptions give them.
    static constexpr int kFormatLeft = 0;
    static constexpr int kFormatRight = 1;
    static constexpr int kFormatCenter = 2;

    explicit CSkinListCtrl(QWidget* parent = nullptr);
    ~CSkinListCtrl() override;

    // Colours (0x00BBGGRR) that owners set right after creation.
    uint32_t selectedTextColour = 0xFFFFFF;
    uint32_t selectionBackColour = 0xFF0000;
    uint32_t currentTextColour = 0xFF0000;
    uint32_t backColour = 0x000000;
    uint32_t textColour = 0x000000;  // given to the cells of items added from now on

    CSkinHeaderCtrl* Header() const { return header_; }
    void SetHeaderVisible(bool visible);
    void SetAutoFitLastColumn(bool on) { autoFit_ = on; }
    bool AutoFitLastColumn() const { return autoFit_; }
    void SetSortable(bool on) { sortable_ = on; }
    bool Sortable() const { return sortable_; }
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    void SetSingleSelection(bool on);
    void SetGridLines(bool on);
    void SetShowSelectionAlways(bool on) { showSelectionAlways_ = on; }
    // With this on, the selection moves with the current item for as long as the user has not
    // chosen another: a selection on the item current before, or on none, goes to the new one.
    void SetSelectionFollowsCurrent(bool on) { selectionFollowsCurrent_ = on; }

    // Returns the index of the new column.
    int AddColumn(const QString& title, int width, int format);
    int ColumnCount() const;
    // Takes exactly one text per column (an empty one for the hidden column 0); returns the new
    // item's index, or -1 when the number of texts does not match.
    int AddItem(const std::vector<QString>& texts);
    // Appends items whose records hold their texts (one per column), value and, where given,
    // colours (the list's text colour where not), in one insertion; returns the first one's
    // index, or -1 (adding nothing) when one of them has not one text per column.
    int AddItems(std::vector<ListItemRecord> records);
    // Puts prepared items in a slice per turn of the event loop (the list's own feeder).
    CSkinListFeeder* Feeder() const { return feeder_; }
    bool DeleteItem(int index);
    // Also drops the items its feeder has still to put in.
    void DeleteAllItems();
    int GetItemCount() const;
    QString GetItemText(int index, int column) const;
    // Changes what a cell shows; the recorded text that sorting uses stays.
    void SetItemText(int index, int column, const QString& text);
    // The tooltip of one cell, shown when the cursor rests on it; empty: none.
    void SetItemToolTip(int index, int column, const QString& tip);
    QString GetItemToolTip(int index, int column) const;
    void SetItemColour(int index, int column, uint32_t colour);
    uint32_t GetItemColour(int index, int column) const;
    bool SetItemValue(int index, int value);
    int GetItemValue(int index) const;
    int SetCurrentItem(int index);
    int GetCurrentItem() const;
    // Scrolls the list, when needed, so that the item is in view.
    void EnsureVisible(int index);

    void SelectItem(int index, bool selected);
    void SetFocusItem(int index);
    int GetFocusItem() const;
    std::vector<int> GetSelectedItems() const;
    int GetSelectedCount() const;
    void SetSelectionMark(int index) { selectionMark_ = index; }
    int GetSelectionMark() const { return selectionMark_; }

    // What a click on the column's header does when sorting is on.
    void ClickColumn(int column);
    // Gives the last column the rest of the list's width, and at least the width of its widest
    // text, so that a long text is scrolled to sideways instead of being cut.
    void FitLastColumn();
    int RowHeight() const { return rowHeight_; }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void UpdateRowHeight();
    std::vector<SkinListDrawer::Column> ColumnLayout() const;
    void SyncDrawerColours() const;
    void NotifyActivate(int code, QPoint pos);
    void MoveSelectionWithCurrent(int index);
    void RequestFit();

    SkinListModel* model_;
    CSkinHeaderCtrl* header_;
    CSkinListFeeder* feeder_;
    mutable SkinListDrawer drawer_;
    bool autoFit_ = false;
    bool sortable_ = false;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    bool showSelectionAlways_ = true;
    int selectionMark_ = -1;
    int rowHeight_ = 18;
    bool selectionFollowsCurrent_ = false;
    bool fitPending_ = false;
    // The item the selection was moved to with the current item; it follows rows as they
    // are sorted or others are removed.
    QPersistentModelIndex followed_;
    QPersistentModelIndex current_;
};
