#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <map>

#include "controls/calendar_month.h"

class QPainter;

inline constexpr int64_t kNoCalendarDay = std::numeric_limits<int64_t>::min();

// What the calendar shows: one month, the days that hold recordings (and whether one of them
// is an event recording) and the chosen days, a range from `firstChosen` to `lastChosen`.
struct CalendarModel {
    CalendarMonth month{1970, 1};
    std::map<int64_t, bool> days;  // day number -> holds an event recording
    int64_t firstChosen = kNoCalendarDay;
    int64_t lastChosen = kNoCalendarDay;
    bool Chosen(int64_t day) const {
        return firstChosen != kNoCalendarDay && day >= firstChosen && day <= lastChosen;
    }
};

struct CalendarHit {
    enum Kind { kNone, kPrevious, kNext, kDay };
    Kind kind = kNone;
    int64_t day = kNoCalendarDay;
    bool operator==(const CalendarHit&) const = default;
};

// Lays a month out and draws it: a header with the month's name between the arrows to the
// month before and after, a row of weekday names, then six weeks from Monday. It knows nothing
// of the widget, so the same drawing serves the screen and off-screen pictures; a missing
// picture is drawn in a plain colour instead.
class CCalendarDrawer {
public:
    struct Pictures {
        QImage back;      // stretched over the whole control
        QImage drive;     // under a day with recordings, stretched to its cell
        QImage event;     // over a day with an event recording, at its own size, top right
        QImage chosen;    // over a chosen day, stretched to its cell
        QImage previous;  // the arrows, at their own size, centred in their place
        QImage next;
    };
    struct Colours {
        QColor back{0x1C, 0x20, 0x26};
        QColor text{0xE6, 0xE9, 0xEE};
        QColor otherMonth{0x5E, 0x66, 0x72};  // days of the months before and after
        QColor drive{0x2D, 0x6C, 0xDF};
        QColor event{0xFF, 0xD2, 0x3F};
        QColor chosen{0xFF, 0xFF, 0xFF};
    };

    void SetPictures(Pictures pictures) { pictures_ = std::move(pictures); }
    const Pictures& GetPictures() const { return pictures_; }
    Colours& GetColours() { return colours_; }
    // Twelve month names and seven weekday names from Monday; a list of another length keeps
    // the English ones.
    void SetMonthNames(const QStringList& names);
    void SetWeekdayNames(const QStringList& names);
    QString Title(const CalendarMonth& month) const;

    QRect HeaderRect(QSize size) const;
    QRect PreviousRect(QSize size) const;
    QRect NextRect(QSize size) const;
    QRect WeekdayRect(QSize size, int column) const;
    QRect CellRect(QSize size, int row, int column) const;
    // The arrow or the day under the point (a day of the month before or after included).
    CalendarHit HitTest(const CalendarModel& model, QSize size, QPoint point) const;

    void Paint(QPainter& painter, QSize size, const CalendarModel& model) const;

private:
    int HeaderHeight(QSize size) const;
    int WeekdayHeight(QSize size) const;
    void PaintArrow(QPainter& painter, const QRect& place, const QImage& picture,
                    bool previous) const;

    Pictures pictures_;
    Colours colours_;
    QStringList months_;
    QStringList weekdays_;
};
