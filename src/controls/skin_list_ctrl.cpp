/*
 * A flat, multi-column list on top of a tree view: the model holds the items, and each row is
 * painted by the list's own drawer instead of item delegates. Column 0 is a hidden one of zero
 * width, so the columns a caller adds start at 1. The current item is a mark kept apart from both
 * selection and focus, though the selection can be made to follow it. Changes to items or size
 * post a message to refit the last column, and left clicks are reported to the parent window as
 * notify records.
 */
#include "controls/skin_list_ctrl.h"

#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_feeder.h"
#include "controls/skin_list_model.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/notify_records.h"
#include "platform/window_message.h"
#include "skin/picture_helpers.h"

namespace {

// The platform list's single-click notification; nobody binds it here, but owners may listen.
constexpr int32_t kNotifyClick = -2;

Qt::Alignment AlignmentOfFormat(int format) {
    switch (format) {
        case CSkinListCtrl::kFormatRight:
            return Qt::AlignRight;
        case CSkinListCtrl::kFormatCenter:
            return Qt::AlignHCenter;
        default:
            return Qt::AlignLeft;
    }
}

}  // namespace

CSkinListCtrl::CSkinListCtrl(QWidget* parent)
    : QTreeView(parent),
      model_(new SkinListModel(this)),
      header_(new CSkinHeaderCtrl(this)),
      feeder_(new CSkinListFeeder(this)) {
    setHeader(header_);
    setModel(model_);
    // Without a minimum of 0 the hidden first column could not be shrunk to nothing.
    header_->setMinimumSectionSize(0);
    // FitLastColumn sets the last width itself; stretching would override it.
    header_->setStretchLastSection(false);
    header_->setSectionsClickable(true);
    header_->setDefaultAlignment(Qt::AlignCenter);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    // The view may measure one row and use its height for all, so every row must have the same
    // height.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHeaderHidden(true);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    connect(header_, &QHeaderView::sectionClicked, this, &CSkinListCtrl::ClickColumn);
    // The drag has already ended here, so the fit is done at once and not posted.
    connect(header_, &CSkinHeaderCtrl::columnResizeEnded, this, [this](int) {
        if (autoFit_) {
            FitLastColumn();
        }
    });
    // A longer text than the last column holds makes it wider once the items are in.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { RequestFit(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { RequestFit(); });
    // Sets the first row height; later font changes come through changeEvent.
    UpdateRowHeight();
}

CSkinListCtrl::~CSkinListCtrl() = default;

void CSkinListCtrl::SetHeaderVisible(bool visible) {
    setHeaderHidden(!visible);
}

void CSkinListCtrl::SetSingleSelection(bool on) {
    setSelectionMode(on ? QAbstractItemView::SingleSelection
                        : QAbstractItemView::ExtendedSelection);
}

void CSkinListCtrl::SetGridLines(bool on) {
    drawer_.SetGridLines(on);
    viewport()->update();
}

// Returns the new column's index, which is 1 for the first call because the hidden column is added
// before it. Every item needs a text for the hidden column too: after two calls an item has three
// texts.
int CSkinListCtrl::AddColumn(const QString& title, int width, int format) {
    if (model_->columnCount() == 0) {
        model_->AppendColumn(QString(), Qt::AlignLeft);
        header_->resizeSection(0, 0);
        // Fixed, so that the user cannot drag the hidden column open. The section has to exist
        // before its mode is set, so the model gets its column first.
        header_->setSectionResizeMode(0, QHeaderView::Fixed);
    }
    int column = model_->columnCount();
    model_->AppendColumn(title, AlignmentOfFormat(format));
    header_->resizeSection(column, std::max(0, width));
    return column;
}

int CSkinListCtrl::ColumnCount() const {
    return model_->columnCount();
}

// Returns -1 and adds nothing when there are no columns or the number of texts differs from the
// number of columns, the hidden one included.
int CSkinListCtrl::AddItem(const std::vector<QString>& texts) {
    int columns = model_->columnCount();
    if (columns == 0 || static_cast<int>(texts.size()) != columns) {
        return -1;
    }
    SkinListModel::Item item;
    item.record.texts = texts;
    item.record.colours.assign(texts.size(), textColour);
    return model_->AppendItem(std::move(item));
}

// All or nothing: one record with the wrong number of texts returns -1 before the model is
// touched, even if the records before it were good.
int CSkinListCtrl::AddItems(std::vector<ListItemRecord> records) {
    const auto columns = static_cast<size_t>(model_->columnCount());
    std::vector<SkinListModel::Item> items;
    items.reserve(records.size());
    for (ListItemRecord& record : records) {
        if (columns == 0 || record.texts.size() != columns) {
            return -1;
        }
        // Colours the record brings are kept, missing ones become the list's text colour and
        // surplus ones are cut off.
        record.colours.resize(columns, textColour);
        // Only SetCurrentItem may set this mark. One brought in by a record would be unknown to
        // current_, and so would not be cleared when the current item moves.
        record.current = 0;
        SkinListModel::Item item;
        item.record = std::move(record);
        items.push_back(std::move(item));
    }
    return model_->AppendItems(std::move(items));
}

bool CSkinListCtrl::DeleteItem(int index) {
    return model_->RemoveItem(index);
}

void CSkinListCtrl::DeleteAllItems() {
    feeder_->Cancel();
    model_->RemoveAll();
}

int CSkinListCtrl::GetItemCount() const {
    return model_->ItemCount();
}

// Reads the texts on display, which the model keeps apart from the record's own. A row or column
// out of range gives an empty text.
QString CSkinListCtrl::GetItemText(int index, int column) const {
    const SkinListModel::Item* item = model_->ItemAt(index);
    if (item == nullptr || column < 0 || column >= static_cast<int>(item->Shown().size())) {
        return {};
    }
    return item->Shown()[static_cast<size_t>(column)];
}

void CSkinListCtrl::SetItemText(int index, int column, const QString& text) {
    model_->SetCellText(index, column, text);
}

void CSkinListCtrl::SetItemToolTip(int index, int column, const QString& tip) {
    model_->SetCellTip(index, column, tip);
}

QString CSkinListCtrl::GetItemToolTip(int index, int column) const {
    return model_->data(model_->index(index, column), Qt::ToolTipRole).toString();
}

void CSkinListCtrl::SetItemColour(int index, int column, uint32_t colour) {
    SkinListModel::Item* item = model_->ItemAt(index);
    if (item == nullptr || column < 0 || column >= static_cast<int>(item->record.colours.size())) {
        return;
    }
    item->record.colours[static_cast<size_t>(column)] = colour;
    // The colour was written straight into the item, so the model has to be told that the row
    // changed.
    model_->NotifyRowChanged(index);
}

uint32_t CSkinListCtrl::GetItemColour(int index, int column) const {
    const SkinListModel::Item* item = model_->ItemAt(index);
    if (item == nullptr || column < 0 || column >= static_cast<int>(item->record.colours.size())) {
        return textColour;
    }
    return item->record.colours[static_cast<size_t>(column)];
}

bool CSkinListCtrl::SetItemValue(int index, int value) {
    SkinListModel::Item* item = model_->ItemAt(index);
    if (item == nullptr) {
        return false;
    }
    item->record.value = value;
    return true;
}

// Returns 0 for a missing row as well, so a stored 0 cannot be told from no item.
int CSkinListCtrl::GetItemValue(int index) const {
    const SkinListModel::Item* item = model_->ItemAt(index);
    return item != nullptr ? item->record.value : 0;
}

// Moves the mark from the old row to the new one. An index without an item, such as -1, only
// clears the mark. The index is returned as given either way.
int CSkinListCtrl::SetCurrentItem(int index) {
    // The current row is tracked, so that neither call walks a list of many thousand items.
    if (current_.isValid()) {
        if (SkinListModel::Item* item = model_->ItemAt(current_.row())) {
            item->record.current = 0;
            model_->NotifyRowChanged(current_.row());
        }
    }
    // Reset before the new item is looked up, so that a failed lookup leaves no current row
    // behind. Being persistent, the index follows its row when the model moves rows.
    current_ = QPersistentModelIndex();
    if (SkinListModel::Item* item = model_->ItemAt(index)) {
        item->record.current = 1;
        current_ = model_->index(index, 0);
        model_->NotifyRowChanged(index);
        if (selectionFollowsCurrent_) {
            MoveSelectionWithCurrent(index);
        }
    }
    viewport()->update();
    return index;
}

// Moves selection and focus along with the current item unless the user has selected something
// else. With row 3 followed and the current item going to 4, a selection of just 3 moves to 4. A
// selection of just 7, or of 3 and 5, is the user's and stays. Following then resumes only once
// the selection is empty or is just the new current row.
void CSkinListCtrl::MoveSelectionWithCurrent(int index) {
    const std::vector<int> selected = GetSelectedItems();
    const bool usersChoice =
        !selected.empty() &&
        !(selected.size() == 1 &&
          (selected[0] == index || (followed_.isValid() && selected[0] == followed_.row())));
    if (usersChoice) {
        followed_ = QPersistentModelIndex();
        return;
    }
    const QModelIndex target = model_->index(index, 0);
    selectionModel()->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectionMark_ = index;
    followed_ = target;
}

void CSkinListCtrl::EnsureVisible(int index) {
    if (index >= 0 && index < model_->ItemCount()) {
        scrollTo(model_->index(index, 0), QAbstractItemView::EnsureVisible);
    }
}

int CSkinListCtrl::GetCurrentItem() const {
    return current_.isValid() ? current_.row() : -1;
}

void CSkinListCtrl::SelectItem(int index, bool selected) {
    if (index < 0 || index >= model_->ItemCount()) {
        return;
    }
    auto flags = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                 QItemSelectionModel::Rows;
    // Only this row changes; other rows stay selected and the focus stays where it is.
    selectionModel()->select(model_->index(index, 0), flags);
}

void CSkinListCtrl::SetFocusItem(int index) {
    if (index < 0 || index >= model_->ItemCount()) {
        return;
    }
    // NoUpdate moves the focus and leaves the selection alone.
    selectionModel()->setCurrentIndex(model_->index(index, 0), QItemSelectionModel::NoUpdate);
}

int CSkinListCtrl::GetFocusItem() const {
    QModelIndex focus = currentIndex();
    return focus.isValid() ? focus.row() : -1;
}

std::vector<int> CSkinListCtrl::GetSelectedItems() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model promises no order, so the rows are sorted to go from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CSkinListCtrl::GetSelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

void CSkinListCtrl::ClickColumn(int column) {
    if (!sortable_) {
        return;
    }
    // A new column starts ascending and a repeated click turns the order round: with column 2
    // ascending, a click on 2 gives descending, and one on 3 then gives ascending.
    sortAscending_ = column != sortColumn_ ? true : !sortAscending_;
    sortColumn_ = column;
    header_->SetSortMark(sortColumn_, sortAscending_);
    model_->SortByRecordText(sortColumn_, sortAscending_);
    viewport()->update();
}

// Gives the last column the largest of three widths: the space the others leave, its title and its
// longest text. With a viewport of 400, others of 250, a title of 60 and a longest text of 180
// with spaces 4 wide, these are 150, 72 and 197. The column becomes 197 wide and reaches past the
// viewport.
void CSkinListCtrl::FitLastColumn() {
    int last = header_->count() - 1;
    if (last < 0) {
        return;
    }
    int others = 0;
    for (int i = 0; i < last; ++i) {
        others += header_->sectionSize(i);
    }
    QString title = model_->headerData(last, Qt::Horizontal).toString();
    // The title is measured in the header's font, the cells below in the list's own, as the two
    // can differ.
    int needed = QFontMetrics(header_->HeaderFont()).horizontalAdvance(title) + 12;
    // The drawer keeps two spaces' width free on either side of a cell's text.
    const QFontMetrics metrics(font());
    const int widest = metrics.horizontalAdvance(model_->LongestText(last)) +
                       4 * metrics.horizontalAdvance(QLatin1Char(' ')) + 1;
    header_->resizeSection(last, std::max({viewport()->width() - others, needed, widest}));
}

// The flag holds until event() handles the message, so adding a thousand items in one go posts one
// fit and not a thousand.
void CSkinListCtrl::RequestFit() {
    if (autoFit_ && !fitPending_) {
        fitPending_ = true;
        PostMessage(this, WM_LIST_FIT_LAST_COLUMN);
    }
}

void CSkinListCtrl::UpdateRowHeight() {
    QFontMetrics metrics(font());
    // A font 16 high with a leading of 1 gives rows of 23.
    rowHeight_ = metrics.height() + metrics.leading() + 6;
    model_->SetRowHeight(rowHeight_);
    // The view keeps the heights it has measured, so it must lay out again to take up the new one.
    doItemsLayout();
}

// Positions are relative to the viewport, so they go negative when the list is scrolled sideways.
// drawRow takes the first and last entries as the row's edges, which needs the columns to stay in
// their logical order.
std::vector<SkinListDrawer::Column> CSkinListCtrl::ColumnLayout() const {
    std::vector<SkinListDrawer::Column> columns;
    int count = header_->count();
    columns.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        columns.push_back({header_->sectionViewportPosition(i), header_->sectionSize(i),
                           model_->ColumnAlignment(i)});
    }
    return columns;
}

// The colours are public fields that owners change directly, so they are copied to the drawer
// before each paint. The normal text colour is missing here because each cell has its own in the
// record.
void CSkinListCtrl::SyncDrawerColours() const {
    SkinListDrawer::Colours& colours = drawer_.GetColours();
    colours.selectedText = selectedTextColour;
    colours.selectionBack = selectionBackColour;
    colours.currentText = currentTextColour;
    colours.back = backColour;
}

// Replaces the tree's row drawing altogether, so delegates are not asked. Only the top and height
// come from the option; the sides come from the columns.
void CSkinListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const SkinListModel::Item* item = model_->ItemAt(index.row());
    if (item == nullptr) {
        return;
    }
    std::vector<SkinListDrawer::Column> columns = ColumnLayout();
    if (columns.empty()) {
        return;
    }
    int right = columns.back().left + columns.back().width;
    SkinListDrawer::Row row;
    // With the first column at -20 and the last at 180 with a width of 100, right is 280 and the
    // row is 300 wide.
    row.bounds = QRect(columns.front().left, option.rect.top(), right - columns.front().left,
                       option.rect.height());
    row.record = &item->record;
    row.cells = &item->Shown();
    bool focusIn = hasFocus();
    // A selected row loses its highlight when the list loses the focus, unless the selection is
    // set to show always.
    row.highlighted = selectionModel()->isRowSelected(index.row(), QModelIndex()) &&
                      (focusIn || showSelectionAlways_);
    row.focused = focusIn && currentIndex().isValid() && currentIndex().row() == index.row();
    drawer_.DrawRow(*painter, font(), columns, row);
}

void CSkinListCtrl::paintEvent(QPaintEvent* event) {
    SyncDrawerColours();
    {
        // The block ends this painter before the tree view opens its own on the viewport, as a
        // widget can have only one active painter at a time.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), SkinColourToQColor(backColour));
    }
    QTreeView::paintEvent(event);
}

void CSkinListCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        // With no items or in single selection the key does nothing, but it is still accepted and
        // kept from the tree view.
        if (model_->ItemCount() > 0 && selectionMode() != QAbstractItemView::SingleSelection) {
            selectAll();
        }
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CSkinListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (autoFit_) {
        // Posted, so that the scroll area has settled its viewport to the new size first.
        RequestFit();
    }
}

void CSkinListCtrl::mousePressEvent(QMouseEvent* event) {
    // The tree view goes first, so the owner finds the selection already changed when it is
    // notified.
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        NotifyActivate(kNotifyClick, event->position().toPoint());
    }
}

void CSkinListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        NotifyActivate(NM_DBLCLK, event->position().toPoint());
    }
}

void CSkinListCtrl::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Row height is worked out from the font, so it would stay at the old font's size without
        // this.
        UpdateRowHeight();
    }
}

// Every window message ends here, including those with other numbers; the tree view sees only
// ordinary events.
bool CSkinListCtrl::event(QEvent* event) {
    if (CWindowMessage* message = CWindowMessage::From(event)) {
        if (message->message == WM_LIST_FIT_LAST_COLUMN) {
            // Cleared before the fit, so that a change during it can post another. autoFit_ is
            // asked again because it may have been turned off since the message was posted.
            fitPending_ = false;
            if (autoFit_) {
                FitLastColumn();
            }
        }
        return true;
    }
    return QTreeView::event(event);
}

void CSkinListCtrl::NotifyActivate(int code, QPoint pos) {
    QModelIndex hit = indexAt(pos);
    // A click below the last row is still reported, with item -1.
    int item = hit.isValid() ? hit.row() : -1;
    // The column comes from the horizontal position alone, so it is filled in without a row too.
    // Right of the last column there is none, and 0 is reported.
    int subItem = std::max(0, header_->logicalIndexAt(pos.x()));
    QWidget* owner = parentWidget();
    if (owner == nullptr) {
        return;
    }
    NMITEMACTIVATE record;
    record.hdr.hwndFrom = this;
    record.hdr.idFrom = GetDlgCtrlID(this);
    record.hdr.code = code;
    record.iItem = item;
    record.iSubItem = subItem;
    // The record lives on the stack, so the owner must not keep its address after the call.
    SendMessage(owner, WM_NOTIFY, record.hdr.idFrom, PointerToLParam(&record));
}
