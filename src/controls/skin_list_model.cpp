/*
 * Keeps the list's rows in one vector in display order and answers the view's queries from it.
 * Texts come from the record until a cell is changed, and from the item's own cells after that,
 * while sorting reads the record throughout. Changes to rows and columns are bracketed by Qt's
 * begin/end or layout signals, so views and persistent indexes stay in step with the vector. Texts
 * being added or changed also pass through a per-column record of the longest one.
 */
#include "controls/skin_list_model.h"

#include <QSize>
#include <algorithm>
#include <numeric>

#include "platform/background_task.h"

namespace {

// Freeing this many items or more takes long enough to be left to a worker.
constexpr size_t kFreedAside = 4096;

void FreeItems(std::vector<SkinListModel::Item>& items) {
    if (items.size() >= kFreedAside) {
        FreeInBackground(std::move(items));
    } else {
        items.clear();
    }
}

}  // namespace

SkinListModel::SkinListModel(QObject* parent) : QAbstractTableModel(parent) {}

SkinListModel::~SkinListModel() {
    FreeItems(items_);
}

int SkinListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent must report none.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int SkinListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant SkinListModel::data(const QModelIndex& index, int role) const {
    const Item* item = index.isValid() ? ItemAt(index.row()) : nullptr;
    if (item == nullptr) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        auto column = static_cast<size_t>(index.column());
        const std::vector<QString>& shown = item->Shown();
        // A record may hold fewer texts than there are columns, for instance after a column was
        // added later; such a cell shows as empty.
        return column < shown.size() ? shown[column] : QString();
    }
    if (role == Qt::SizeHintRole) {
        // Width -1 leaves the size invalid in that direction, so only the height is a real hint.
        return QSize(-1, rowHeight_);
    }
    if (role == Qt::ToolTipRole) {
        const auto column = static_cast<size_t>(index.column());
        if (column < item->tips.size() && !item->tips[column].isEmpty()) {
            return item->tips[column];
        }
    }
    return {};
}

QVariant SkinListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size())) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return columns_[static_cast<size_t>(section)].title;
    }
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(columns_[static_cast<size_t>(section)].align);
    }
    return {};
}

void SkinListModel::AppendColumn(const QString& title, Qt::Alignment align) {
    int column = static_cast<int>(columns_.size());
    beginInsertColumns(QModelIndex(), column, column);
    columns_.push_back({title, align});
    for (Item& item : items_) {
        // Items without own cells are left alone: filling them here would make Shown() return
        // blanks in place of the recorded texts.
        if (!item.cells.empty()) {
            item.cells.resize(columns_.size());
        }
    }
    endInsertColumns();
}

void SkinListModel::SetColumnTitle(int column, const QString& title) {
    if (column < 0 || column >= static_cast<int>(columns_.size())) {
        return;
    }
    columns_[static_cast<size_t>(column)].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

Qt::Alignment SkinListModel::ColumnAlignment(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) {
        return Qt::AlignLeft;
    }
    return columns_[static_cast<size_t>(column)].align;
}

int SkinListModel::AppendItem(Item item) {
    int row = static_cast<int>(items_.size());
    beginInsertRows(QModelIndex(), row, row);
    // This refers into the item, so the texts have to be noted before the item is moved into the
    // vector.
    const std::vector<QString>& shown = item.Shown();
    for (size_t c = 0; c < shown.size(); ++c) {
        NoteText(c, shown[c]);
    }
    items_.push_back(std::move(item));
    endInsertRows();
    return row;
}

int SkinListModel::AppendItems(std::vector<Item> items) {
    const int first = static_cast<int>(items_.size());
    // An insertion of no rows would announce a last row before the first, so the signals are
    // skipped. The result is then the row the next item would get.
    if (items.empty()) {
        return first;
    }
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(items.size()) - 1);
    items_.reserve(items_.size() + items.size());
    for (Item& item : items) {
        const std::vector<QString>& shown = item.Shown();
        for (size_t c = 0; c < shown.size(); ++c) {
            NoteText(c, shown[c]);
        }
        items_.push_back(std::move(item));
    }
    endInsertRows();
    return first;
}

bool SkinListModel::RemoveItem(int row) {
    if (row < 0 || row >= static_cast<int>(items_.size())) {
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row);
    items_.erase(items_.begin() + row);
    endRemoveRows();
    return true;
}

// The reset makes persistent indexes invalid, and the longest texts start afresh; the columns
// stay.
void SkinListModel::RemoveAll() {
    beginResetModel();
    FreeItems(items_);
    longest_.clear();
    endResetModel();
}

// The pointer lasts only until rows are appended, removed or sorted. Changes made through it emit
// nothing; NotifyRowChanged tells the views.
SkinListModel::Item* SkinListModel::ItemAt(int row) {
    if (row < 0 || row >= static_cast<int>(items_.size())) {
        return nullptr;
    }
    return &items_[static_cast<size_t>(row)];
}

const SkinListModel::Item* SkinListModel::ItemAt(int row) const {
    if (row < 0 || row >= static_cast<int>(items_.size())) {
        return nullptr;
    }
    return &items_[static_cast<size_t>(row)];
}

void SkinListModel::SetCellText(int row, int column, const QString& text) {
    Item* item = ItemAt(row);
    if (item == nullptr || column < 0 || column >= static_cast<int>(columns_.size())) {
        return;
    }
    // The first change copies all recorded texts, so that the row's other cells go on showing
    // theirs; the record itself stays as the sort key.
    if (item->cells.empty()) {
        item->cells = item->record.texts;
    }
    item->cells.resize(columns_.size());
    item->cells[static_cast<size_t>(column)] = text;
    NoteText(static_cast<size_t>(column), text);
    emit dataChanged(index(row, column), index(row, column));
}

void SkinListModel::SetCellTip(int row, int column, const QString& tip) {
    Item* item = ItemAt(row);
    if (item == nullptr || column < 0 || column >= static_cast<int>(item->cells.size())) {
        return;
    }
    if (item->tips.size() <= static_cast<size_t>(column)) {
        if (tip.isEmpty()) {
            return;
        }
        item->tips.resize(static_cast<size_t>(column) + 1);
    }
    item->tips[static_cast<size_t>(column)] = tip;
}

void SkinListModel::NotifyRowChanged(int row) {
    // Without columns there is no valid last index to name in the signal.
    if (row >= 0 && row < static_cast<int>(items_.size()) && !columns_.empty()) {
        emit dataChanged(index(row, 0), index(row, static_cast<int>(columns_.size()) - 1));
    }
}

void SkinListModel::SortByRecordText(int column, bool ascending) {
    if (column < 0 || items_.size() < 2) {
        return;
    }
    // Returns a pointer to spare a string copy per comparison; rows with no recorded text in this
    // column compare as empty.
    auto key = [column](const Item& item) -> const QString* {
        auto c = static_cast<size_t>(column);
        static const QString empty;
        return c < item.record.texts.size() ? &item.record.texts[c] : &empty;
    };
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        int cmp = QString::localeAwareCompare(*key(items_[static_cast<size_t>(a)]),
                                              *key(items_[static_cast<size_t>(b)]));
        // Descending turns the comparison round instead of reversing the result, so rows with
        // equal texts keep their order either way.
        return ascending ? cmp < 0 : cmp > 0;
    });

    // Has to come before the rows move: views may save their state as persistent indexes on this
    // signal, and those must still mean the old rows. The list of them is therefore read
    // afterwards.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(items_.size());
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // order gives the old row for each new place, newRowOf the reverse. Texts b, c, a sorted
        // ascending give order 2, 0, 1 and newRowOf 1, 2, 0, so an index on row 0 (b) moves to row
        // 1.
        newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(items_[static_cast<size_t>(order[i])]));
    }
    items_ = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        to.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SkinListModel::NoteText(size_t column, const QString& text) {
    if (longest_.size() <= column) {
        longest_.resize(column + 1);
    }
    // Only a strictly longer text replaces the kept one, and removing or shortening a cell never
    // lowers it, so the result can exceed what the rows now show. Length is counted in QChar
    // units, not pixels.
    if (text.size() > longest_[column].size()) {
        longest_[column] = text;
    }
}

QString SkinListModel::LongestText(int column) const {
    return column >= 0 && static_cast<size_t>(column) < longest_.size()
               ? longest_[static_cast<size_t>(column)]
               : QString();
}
