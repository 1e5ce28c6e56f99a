#pragma once

#include <QWidget>
#include <cstdint>
#include <map>

#include "controls/calendar_drawer.h"

// The skinned calendar (control kind 20, "calendar"): a month with the days that hold
// recordings, those with an event recording marked, and the chosen days. A click chooses a
// day, a click with Shift held the days from the one chosen before to it; the arrows, Page Up
// and Page Down turn the months, the arrow keys move the choice. The calendar only reports the
// choice; its owner decides what the days show.
class CCalendarCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CCalendarCtrl(QWidget* parent = nullptr);

    // The days that hold recordings (day number -> holds an event recording).
    void SetDays(std::map<int64_t, bool> days);
    const CalendarModel& Model() const { return model_; }
    void ShowMonth(const CalendarMonth& month);
    // Marks the days as chosen and shows the month of the last, without reporting it.
    void SetChosen(int64_t first, int64_t last);
    CCalendarDrawer& Drawer() { return drawer_; }
    const CCalendarDrawer& Drawer() const { return drawer_; }
    // Where a day lies in the control while its month is shown; empty otherwise.
    QRect DayRect(int64_t day) const;

signals:
    // The user chose the days from `first` to `last` (day numbers since 1970-01-01).
    void DaysChosen(qint64 first, qint64 last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Choose(int64_t day, bool extend);

    CalendarModel model_;
    CCalendarDrawer drawer_;
    int64_t anchor_ = kNoCalendarDay;  // where a range chosen with Shift starts
};
