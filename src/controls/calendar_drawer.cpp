/*
 * Computes the layout of a calendar month from the size it is given and paints it with pictures or
 * plain colours. Paint and HitTest take their places from the same rectangle methods, so what is
 * drawn and what is clicked agree as long as both get the same size. The header height depends on
 * the arrow pictures, and the weekday row and the cells hang below it, so changing those pictures
 * can move the whole grid. Nothing is cached between calls.
 */
#include "controls/calendar_drawer.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace {

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kWeekdayNames[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

}  // namespace

// A list of the wrong length also discards names set earlier, since an empty months_ is what makes
// Title use the English ones.
void CCalendarDrawer::SetMonthNames(const QStringList& names) {
    months_ = names.size() == 12 ? names : QStringList();
}

void CCalendarDrawer::SetWeekdayNames(const QStringList& names) {
    weekdays_ = names.size() == CalendarMonth::kDaysPerWeek ? names : QStringList();
}

QString CCalendarDrawer::Title(const CalendarMonth& month) const {
    // CalendarMonth clamps its month to 1 ... 12, so the index fits both the table and a list of
    // twelve names.
    const int index = month.Month() - 1;
    const QString name =
        months_.isEmpty() ? QString::fromLatin1(kMonthNames[index]) : months_.at(index);
    return name + QLatin1Char(' ') + QString::number(month.Year());
}

// An eighth of the height, or more if an arrow picture needs it: at 440 high the header takes 55,
// but an arrow 64 high makes it 64. A missing picture counts as 0.
int CCalendarDrawer::HeaderHeight(QSize size) const {
    return std::max(size.height() / 8,
                    std::max(pictures_.previous.height(), pictures_.next.height()));
}

int CCalendarDrawer::WeekdayHeight(QSize size) const {
    return size.height() / 11;
}

QRect CCalendarDrawer::HeaderRect(QSize size) const {
    return QRect(0, 0, size.width(), HeaderHeight(size));
}

// The place is at least as wide as the header is high, so a narrow arrow still has a broad area to
// click.
QRect CCalendarDrawer::PreviousRect(QSize size) const {
    const int height = HeaderHeight(size);
    return QRect(0, 0, std::max(height, pictures_.previous.width()), height);
}

QRect CCalendarDrawer::NextRect(QSize size) const {
    const int height = HeaderHeight(size);
    const int width = std::max(height, pictures_.next.width());
    return QRect(size.width() - width, 0, width, height);
}

// Left edge and width come from the cells below, which keeps the names aligned with their columns.
QRect CCalendarDrawer::WeekdayRect(QSize size, int column) const {
    const QRect first = CellRect(size, 0, column);
    return QRect(first.left(), HeaderHeight(size), first.width(), WeekdayHeight(size));
}

// Whole pixels are used, so some are left over: the spare width is split between both sides, the
// spare height stays at the bottom. At 300 x 330 the grid starts at 41 + 30 = 71, cells are 42 x
// 43 and the left edge is (300 - 294) / 2 = 3. The lower limit of 1 keeps cells from becoming
// empty in a tiny control.
QRect CCalendarDrawer::CellRect(QSize size, int row, int column) const {
    const int top = HeaderHeight(size) + WeekdayHeight(size);
    const int cellWidth = std::max(1, size.width() / CalendarMonth::kDaysPerWeek);
    const int cellHeight = std::max(1, (size.height() - top) / CalendarMonth::kWeeks);
    const int left = (size.width() - cellWidth * CalendarMonth::kDaysPerWeek) / 2;
    return QRect(left + column * cellWidth, top + row * cellHeight, cellWidth, cellHeight);
}

// The title, the weekday names and the leftover border give kNone. Where a narrow control makes
// the arrow places overlap, the previous arrow wins.
CalendarHit CCalendarDrawer::HitTest(const CalendarModel& model, QSize size, QPoint point) const {
    if (PreviousRect(size).contains(point)) {
        return {CalendarHit::kPrevious, kNoCalendarDay};
    }
    if (NextRect(size).contains(point)) {
        return {CalendarHit::kNext, kNoCalendarDay};
    }
    for (int row = 0; row < CalendarMonth::kWeeks; ++row) {
        for (int column = 0; column < CalendarMonth::kDaysPerWeek; ++column) {
            if (CellRect(size, row, column).contains(point)) {
                return {CalendarHit::kDay, model.month.DayAt(row, column)};
            }
        }
    }
    return {};
}

void CCalendarDrawer::PaintArrow(QPainter& painter, const QRect& place, const QImage& picture,
                                 bool previous) const {
    if (!picture.isNull()) {
        const QRect at(QPoint(0, 0), picture.size());
        painter.drawImage(at.translated(place.center() - at.center()), picture);
        return;
    }
    const QPoint centre = place.center();
    // The tip lies `half` to one side of the centre and the base as far to the other. In a place
    // 50 high, half is 10, so the previous arrow has its tip 10 left of the centre and its base 10
    // right of it.
    const int half = std::max(3, place.height() / 5);
    const int tip = previous ? -half : half;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours_.text);
    painter.drawPolygon(
        QPolygon({QPoint(centre.x() + tip, centre.y()), QPoint(centre.x() - tip, centre.y() - half),
                  QPoint(centre.x() - tip, centre.y() + half)}));
}

// Later steps cover earlier ones, so the order matters: the background first, and within a cell
// the recording, the event mark, the choice and finally the number, which stays readable on top.
void CCalendarDrawer::Paint(QPainter& painter, QSize size, const CalendarModel& model) const {
    const QRect whole(QPoint(0, 0), size);
    if (!pictures_.back.isNull()) {
        painter.drawImage(whole, pictures_.back);
    } else {
        painter.fillRect(whole, colours_.back);
    }
    PaintArrow(painter, PreviousRect(size), pictures_.previous, true);
    PaintArrow(painter, NextRect(size), pictures_.next, false);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    // PaintArrow may leave the painter without a pen, and text needs one, so the colour is set
    // after the arrows.
    painter.setPen(colours_.text);
    painter.drawText(HeaderRect(size), Qt::AlignCenter, Title(model.month));
    font.setBold(false);
    painter.setFont(font);
    for (int column = 0; column < CalendarMonth::kDaysPerWeek; ++column) {
        // Columns 5 and 6, Saturday and Sunday, take the dimmer colour that also marks days of
        // other months.
        painter.setPen(column >= 5 ? colours_.otherMonth : colours_.text);
        painter.drawText(WeekdayRect(size, column), Qt::AlignCenter,
                         weekdays_.isEmpty() ? QString::fromLatin1(kWeekdayNames[column])
                                             : weekdays_.at(column));
    }
    for (int row = 0; row < CalendarMonth::kWeeks; ++row) {
        for (int column = 0; column < CalendarMonth::kDaysPerWeek; ++column) {
            const int64_t day = model.month.DayAt(row, column);
            // One pixel less on each side leaves a gap of two between neighbouring cells. HitTest
            // uses the full cells, so a click in the gap still finds a day.
            const QRect cell = CellRect(size, row, column).adjusted(1, 1, -1, -1);
            const auto found = model.days.find(day);
            const bool inMonth = model.month.Holds(day);
            // Recordings are marked in the shown month alone, even if `days` holds dates of its
            // neighbours.
            if (found != model.days.end() && inMonth) {
                if (!pictures_.drive.isNull()) {
                    painter.drawImage(cell, pictures_.drive);
                } else {
                    painter.fillRect(cell, colours_.drive);
                }
                if (found->second) {
                    if (!pictures_.event.isNull()) {
                        // QRect::right() is the last column inside the cell, hence the + 1: in a
                        // cell covering 10 to 49, a picture 12 wide starts at 38 and ends at 49.
                        painter.drawImage(cell.right() + 1 - pictures_.event.width(), cell.top(),
                                          pictures_.event);
                    } else {
                        const int corner = std::max(4, cell.height() / 3);
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(colours_.event);
                        painter.drawPolygon(QPolygon({cell.topRight() + QPoint(1, 0),
                                                      cell.topRight() + QPoint(1 - corner, 0),
                                                      cell.topRight() + QPoint(1, corner)}));
                    }
                }
            }
            if (model.Chosen(day) && inMonth) {
                if (!pictures_.chosen.isNull()) {
                    painter.drawImage(cell, pictures_.chosen);
                } else {
                    // A pen 2 wide reaches one pixel to either side of its line, so the rectangle
                    // is drawn one pixel further in to stay within the cell.
                    painter.setPen(QPen(colours_.chosen, 2));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(cell.adjusted(1, 1, -1, -1));
                }
            }
            // The event triangle leaves no pen and the choice leaves its own, so the pen is set
            // anew for each number.
            painter.setPen(inMonth ? colours_.text : colours_.otherMonth);
            painter.drawText(cell, Qt::AlignCenter, QString::number(DateOfDayNumber(day).day));
        }
    }
}
