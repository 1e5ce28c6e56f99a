/*
 * Converts a local date and time to UTC seconds by letting the time library convert only the start
 * of the hour, then adding minutes and seconds arithmetically. The remembered hour is reused until
 * the date, the hour or the TZ text differs.
 */
#include "recordings/local_clock.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct HourCache {
    bool filled = false;
    int year = 0, month = 0, day = 0, hour = 0;
    std::string zone;
    int64_t hourStart = 0;
};

int64_t ConvertHour(int year, int month, int day, int hour) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: March 2024 goes in as 124 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    // -1 leaves it to mktime to decide whether summer time applies.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace

int64_t LocalWallClockToUtc(int year, int month, int day, int hour, int minute, int second) {
    thread_local HourCache cache;
    const char* zoneVariable = std::getenv("TZ");
    const char* zone = zoneVariable != nullptr ? zoneVariable : "";
    if (!cache.filled || cache.year != year || cache.month != month || cache.day != day ||
        cache.hour != hour || cache.zone != zone) {
        cache.filled = true;
        cache.year = year;
        cache.month = month;
        cache.day = day;
        cache.hour = hour;
        cache.zone = zone;
        cache.hourStart = ConvertHour(year, month, day, hour);
    }
    // Zones change their offset on the hour, so minutes and seconds add plainly.
    return cache.hourStart + minute * 60 + second;
}
