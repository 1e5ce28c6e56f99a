/*
 * Converts between dates and day numbers, where 1970-01-01 is 0, and lays a month out as weeks
 * starting on Monday. A CalendarMonth keeps the number of its first day, from which DayAt and
 * Holds work by plain arithmetic.
 */
#include "controls/calendar_month.h"

#include <algorithm>

// The days-from-civil arithmetic of eras of 400 years (146097 days), each starting on March 1,
// so that the leap day is the last day of its year.
int64_t DayNumberOf(const CivilDate& date) {
    const int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives -400 / 400 = -1.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t monthFromMarch = date.month > 2 ? date.month - 3 : date.month + 9;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April, 61
    // for May.
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 this is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CivilDate DateOfDayNumber(int64_t dayNumber) {
    const int64_t z = dayNumber + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Taking out the leap days first makes 365 divide evenly; the last day of an era, 146096,
    // gives 145999 / 365 = 399.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The clamp keeps a month outside 1 ... 12 from reading past the table.
    return month == 2 && leap ? 29 : kDays[std::clamp(month, 1, 12) - 1];
}

int WeekdayOf(int64_t dayNumber) {
    // 1970-01-01 was a Thursday (3 counted from Monday).
    const int64_t weekday = (dayNumber + 3) % 7;
    // The remainder of a negative number is negative: day -4 gives -1, which becomes 6, a Sunday.
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

// first_ is computed from the clamped members, so year_ and month_ must be declared before it.
CalendarMonth::CalendarMonth(int year, int month)
    : year_(std::clamp(year, 1, 9999)),
      month_(std::clamp(month, 1, 12)),
      first_(DayNumberOf({year_, month_, 1})) {}

CalendarMonth CalendarMonth::Previous() const {
    return month_ == 1 ? CalendarMonth(year_ - 1, 12) : CalendarMonth(year_, month_ - 1);
}

CalendarMonth CalendarMonth::Next() const {
    return month_ == 12 ? CalendarMonth(year_ + 1, 1) : CalendarMonth(year_, month_ + 1);
}

// Cell (0, 0) is the Monday on or before the 1st: for January 1970 it is 0 - 3 = -3, 1969-12-29.
int64_t CalendarMonth::DayAt(int row, int column) const {
    return first_ - WeekdayOf(first_) + static_cast<int64_t>(row) * kDaysPerWeek + column;
}

bool CalendarMonth::Holds(int64_t dayNumber) const {
    return dayNumber >= first_ && dayNumber <= LastDay();
}

CalendarMonth CalendarMonth::Of(int64_t dayNumber) {
    const CivilDate date = DateOfDayNumber(dayNumber);
    return CalendarMonth(date.year, date.month);
}
