#pragma once

#include <QFont>
#include <QHeaderView>
#include <cstdint>

// The flat column header of the skinned list: its own colours, font, divider lines and a sort
// mark on the sorted column.
class CSkinHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CSkinHeaderCtrl(QWidget* parent = nullptr);

    // Colours are 0x00BBGGRR.
    uint32_t backColour = 0x76554C;
    uint32_t textColour = 0x000000;
    uint32_t dividerColour = 0x808080;

    void SetSortMark(int column, bool ascending);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    void SetHeaderFont(const QString& faceName, int pointSize);
    const QFont& HeaderFont() const { return font_; }

signals:
    // A column's width was changed by dragging its divider and the drag has ended.
    void columnResizeEnded(int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void NoteResize(int logicalIndex);

    QFont font_;
    int sortColumn_ = 0;
    bool sortAscending_ = true;
    bool pressed_ = false;
    int resizedDuringPress_ = -1;
};
