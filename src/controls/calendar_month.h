#pragma once

#include <cstdint>

// Dates as the archive's calendar counts them: days since 1970-01-01 on the local wall clock
// (the camera names its recordings by it), in the proleptic Gregorian calendar. Pure
// arithmetic, valid for years 1..9999.
struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

int64_t DayNumberOf(const CivilDate& date);
CivilDate DateOfDayNumber(int64_t dayNumber);
int DaysInMonth(int year, int month);
// 0 Monday .. 6 Sunday.
int WeekdayOf(int64_t dayNumber);

// One month laid out as the calendar shows it: six weeks of seven days from the Monday on or
// before the month's first day, so every month takes the same room.
class CalendarMonth {
public:
    static constexpr int kWeeks = 6;
    static constexpr int kDaysPerWeek = 7;

    CalendarMonth(int year, int month);
    int Year() const { return year_; }
    int Month() const { return month_; }
    CalendarMonth Previous() const;
    CalendarMonth Next() const;
    // The day shown in the cell of week `row` (0..5) and weekday `column` (0 Monday); a day of
    // the month before or after where the cell lies outside this month.
    int64_t DayAt(int row, int column) const;
    bool Holds(int64_t dayNumber) const;
    int64_t FirstDay() const { return first_; }
    int64_t LastDay() const { return first_ + DaysInMonth(year_, month_) - 1; }
    // The month that holds the day.
    static CalendarMonth Of(int64_t dayNumber);

private:
    int year_;
    int month_;
    int64_t first_;
};
