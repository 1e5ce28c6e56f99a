/*
 * Paints a flat header by hand and reports when a column drag has ended. Qt signals every width
 * change, so the mouse handlers bracket the press, NoteResize keeps the last column resized in
 * between, and the release emits columnResizeEnded for it. The sort mark is display only: the
 * owner sorts and then calls SetSortMark.
 */
#include "controls/skin_header_ctrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "skin/picture_helpers.h"

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    SetHeaderFont(QStringLiteral("Arial"), 9);
    setSectionsMovable(false);
    setHighlightSections(false);
    connect(this, &QHeaderView::sectionResized, this,
            [this](int logicalIndex, int, int) { NoteResize(logicalIndex); });
}

void CSkinHeaderCtrl::SetSortMark(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    viewport()->update();
}

void CSkinHeaderCtrl::SetHeaderFont(const QString& faceName, int pointSize) {
    font_ = QFont(faceName);
    font_.setPointSize(pointSize);
    viewport()->update();
}

// Width changes made by code outside a mouse press are ignored here.
void CSkinHeaderCtrl::NoteResize(int logicalIndex) {
    if (pressed_) {
        resizedDuringPress_ = logicalIndex;
    }
}

void CSkinHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    resizedDuringPress_ = -1;
    QHeaderView::mousePressEvent(event);
}

void CSkinHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, while pressed_ is still set, so a resize it makes on release is
    // noted too.
    QHeaderView::mouseReleaseEvent(event);
    pressed_ = false;
    if (resizedDuringPress_ >= 0) {
        int column = resizedDuringPress_;
        // Cleared before the signal, since a listener may resize columns itself.
        resizedDuringPress_ = -1;
        emit columnResizeEnded(column);
    }
}

void CSkinHeaderCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), SkinColourToQColor(backColour));
    painter.setFont(font_);
    QFontMetrics metrics(font_);
    QPen divider(SkinColourToQColor(dividerColour));
    divider.setWidth(0);
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    for (int i = 0; i < count(); ++i) {
        // Zero-width sections get no text, divider or sort mark.
        if (isSectionHidden(i) || sectionSize(i) <= 0) {
            continue;
        }
        QRect item(sectionViewportPosition(i), 0, sectionSize(i), viewport()->height());
        if (!item.intersects(event->rect())) {
            continue;
        }
        QString text = model() != nullptr
                           ? model()->headerData(i, orientation(), Qt::DisplayRole).toString()
                           : QString();
        text.truncate(255);
        QRect inner = item.adjusted(3, 3, -3, 0);
        painter.setPen(SkinColourToQColor(textColour));
        painter.drawText(inner, flags, metrics.elidedText(text, Qt::ElideRight, inner.width()));
        if (i == sortColumn_) {
            QString mark = sortAscending_ ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC");
            painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, mark);
        }
        painter.setPen(divider);
        // The divider stands 3 pixels inside the section's right edge: a section at 0, 100 wide,
        // has inner.left() 3 and width 94, so x is 97.
        int x = inner.left() + inner.width();
        painter.drawLine(x, inner.top() + 5, x, item.bottom() - 5);
    }
}
