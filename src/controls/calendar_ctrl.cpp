/*
 * Turns clicks and keys into a choice of days and repaints the month. What is shown lives in
 * model_; the same model and size() go to drawer_ for painting and for hit testing, so a click
 * meets the day drawn under it. User choices pass through Choose, the one place that emits
 * DaysChosen, while SetDays, ShowMonth and SetChosen change the model silently.
 */
#include "controls/calendar_ctrl.h"

#include <QDate>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

CCalendarCtrl::CCalendarCtrl(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the background first, which relies on the drawer covering the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Until its owner says otherwise, the month of today.
    const QDate today = QDate::currentDate();
    model_.month = CalendarMonth(today.year(), today.month());
}

void CCalendarCtrl::SetDays(std::map<int64_t, bool> days) {
    model_.days = std::move(days);
    update();
}

void CCalendarCtrl::ShowMonth(const CalendarMonth& month) {
    model_.month = month;
    update();
}

// The ends may come in either order, but the anchor is `first` as given and the month is that of
// `last`. SetChosen(20, 15) marks 15 to 20, and a later Shift click extends from 20. Passing
// kNoCalendarDay for both clears the choice and leaves the month alone.
void CCalendarCtrl::SetChosen(int64_t first, int64_t last) {
    model_.firstChosen = std::min(first, last);
    model_.lastChosen = std::max(first, last);
    anchor_ = first;
    if (last != kNoCalendarDay) {
        model_.month = CalendarMonth::Of(last);
    }
    update();
}

// Days of the neighbouring months visible in the grid also give an empty rectangle, because the
// shown month must hold the day.
QRect CCalendarCtrl::DayRect(int64_t day) const {
    for (int row = 0; row < CalendarMonth::kWeeks; ++row) {
        for (int column = 0; column < CalendarMonth::kDaysPerWeek; ++column) {
            if (model_.month.DayAt(row, column) == day && model_.month.Holds(day)) {
                return drawer_.CellRect(size(), row, column);
            }
        }
    }
    return QRect();
}

void CCalendarCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawer_.Paint(painter, size(), model_);
}

// With Shift the anchor stays put, so the range pivots around it: choosing 10, then Shift with 14,
// gives 10 to 14, and Shift with 7 after that gives 7 to 10. Shift without an anchor acts like a
// plain choice.
void CCalendarCtrl::Choose(int64_t day, bool extend) {
    const int64_t from = extend && anchor_ != kNoCalendarDay ? anchor_ : day;
    model_.firstChosen = std::min(from, day);
    model_.lastChosen = std::max(from, day);
    anchor_ = from;
    if (!model_.month.Holds(day)) {
        model_.month = CalendarMonth::Of(day);
    }
    update();
    emit DaysChosen(model_.firstChosen, model_.lastChosen);
}

void CCalendarCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const CalendarHit hit = drawer_.HitTest(model_, size(), event->position().toPoint());
    switch (hit.kind) {
        case CalendarHit::kPrevious:
            ShowMonth(model_.month.Previous());
            break;
        case CalendarHit::kNext:
            ShowMonth(model_.month.Next());
            break;
        case CalendarHit::kDay:
            Choose(hit.day, (event->modifiers() & Qt::ShiftModifier) != 0);
            break;
        case CalendarHit::kNone:
            break;
    }
}

void CCalendarCtrl::keyPressEvent(QKeyEvent* event) {
    // With nothing chosen the step counts from the first of the shown month, so Right chooses the
    // 2nd. Page Up and Page Down leave the choice alone, so the next arrow key starts from the
    // last chosen day and brings its month back.
    const int64_t at =
        model_.lastChosen != kNoCalendarDay ? model_.lastChosen : model_.month.FirstDay();
    int64_t step = 0;
    switch (event->key()) {
        case Qt::Key_PageUp:
            ShowMonth(model_.month.Previous());
            return;
        case Qt::Key_PageDown:
            ShowMonth(model_.month.Next());
            return;
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
            step = -CalendarMonth::kDaysPerWeek;
            break;
        case Qt::Key_Down:
            step = CalendarMonth::kDaysPerWeek;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    Choose(at + step, (event->modifiers() & Qt::ShiftModifier) != 0);
}
