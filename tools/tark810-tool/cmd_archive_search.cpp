/*
 * Turns the options of an archive search into a query, runs it on the archive's SQLite index and
 * prints the hits as one JSON object. The whole command line is checked before the index is
 * opened, so a mistyped option costs no search. Times count seconds as if the wall clock were UTC,
 * with no time zone applied, and the parser and the formatter here are each other's inverse: a
 * printed start can be given back as a limit. Some answers depend on a pair of options, so the
 * query is completed after the option loop.
 */
#include "cmd_archive_search.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "archive/archive_import.h"
#include "archive/archive_search.h"
#include "archive_cards/archive_folder_setting.h"
#include "json_writer.h"
#include "tool_command.h"
#include "trips/trip_statistics.h"

namespace {

constexpr const char* kUsage =
    "usage: archive search [--archive DIR] [--near LAT,LON --radius M] [--box S,W,N,E] "
    "[--from T] [--to T] [--kind normal|event|parking] [--moment KIND]";

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // The year is taken to begin in March, which puts the leap day at its very end. January and
    // February therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days, after which the calendar repeats. The 399 makes the
    // division round down for negative years too.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Days since 1 March. The fraction 153/5 spreads the 30 and 31 day months without a table: 1
    // March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and
    // the day of the era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month indexes the table unchecked, so the caller has to have it within 1 to 12.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The digits at [at, at + count) as a number; -1 when any is no digit.
int Digits(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        // A position past the end counts as no digit, so a short text gives -1 instead of a read
        // beyond it.
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Numbers separated by commas, each whole and finite.
bool ParseNumbers(const std::string& text, size_t count, std::vector<double>* numbers) {
    numbers->clear();
    size_t start = 0;
    while (numbers->size() < count) {
        const size_t comma = text.find(',', start);
        // Without a further comma the length is a huge number, which substr cuts down to the rest
        // of the text.
        const std::string part = text.substr(start, comma - start);
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // An empty part needs its own test, because strtod leaves the end pointer on the
        // terminator there as well and would let it pass as 0. The terminator test turns down
        // trailing text such as "12m", and isfinite turns down "inf" and "nan".
        if (part.empty() || *end != '\0' || !std::isfinite(value)) {
            return false;
        }
        numbers->push_back(value);
        // The text has run out. If that came too early, as with "48.1" where two numbers are
        // wanted, the size test below fails.
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return numbers->size() == count && text.find(',', start) == std::string::npos;
}

// Gives the name back when it is that of one of the four kinds, else nothing. The query holds the
// kind as text, so this check is what tells a mistyped kind from a search without hits.
std::optional<std::string> MomentKindNamed(const std::string& name) {
    for (MomentKind kind : {MomentKind::kHarshBraking, MomentKind::kHarshAcceleration,
                            MomentKind::kSharpCornering, MomentKind::kEventRecording}) {
        if (name == MomentKindName(kind)) {
            return name;
        }
    }
    return std::nullopt;
}

// Rounds to one decimal, so a distance of 12.36 m is printed as 12.4.
double Tenths(double value) {
    return std::round(value * 10) / 10;
}

// Prints the hits in the order given. A value that is not known is written as null rather than
// left out, so the objects have the same keys throughout.
void WriteHits(const std::string& archive, const std::vector<ArchiveSearchHit>& hits) {
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive).Key("recordings").BeginArray();
    for (const ArchiveSearchHit& hit : hits) {
        const ArchivedRecording& r = hit.recording;
        json.BeginObject().Key("path").String(r.relativePath).Key("rear");
        if (hit.rearPath.empty()) {
            json.Null();
        } else {
            json.String(hit.rearPath);
        }
        json.Key("kind").String(RecordingKindName(r.kind)).Key("start");
        if (r.startSeconds) {
            json.String(FormatWallClock(*r.startSeconds));
        } else {
            json.Null();
        }
        json.Key("length_ms").Int(r.lengthMs);
        json.Key("passes").BeginArray();
        for (const PlacePass& pass : hit.passes) {
            json.BeginObject().Key("time");
            // A pass is stored as an offset into the recording, so its clock time needs the
            // recording's start. Without one the time is null and the offset still tells where to
            // look.
            if (r.startSeconds) {
                // The division drops the part of a second: an offset of 61500 ms adds 61 s.
                json.String(FormatWallClock(*r.startSeconds + pass.offsetMs / 1000));
            } else {
                json.Null();
            }
            json.Key("offset_ms")
                .Int(pass.offsetMs)
                .Key("distance_m")
                .Double(Tenths(pass.distanceM));
            json.EndObject();
        }
        json.EndArray().Key("moments").BeginArray();
        for (const ArchivedMoment& moment : hit.moments) {
            json.BeginObject().Key("kind").String(moment.kind).Key("time");
            if (r.startSeconds) {
                json.String(FormatWallClock(*r.startSeconds + moment.offsetMs / 1000));
            } else {
                json.Null();
            }
            json.Key("offset_ms").Int(moment.offsetMs).Key("peak_g").Double(moment.peakG);
            json.EndObject();
        }
        json.EndArray().EndObject();
        // Out in pieces: a year's search prints megabytes.
        if (json.Text().size() >= 64 * 1024) {
            json.Flush(stdout);
        }
    }
    json.EndArray().EndObject();
    // Writes what has gathered since the last piece, including the closing brackets. With few hits
    // this is the sole write of the JSON.
    json.Flush(stdout);
    std::fputc('\n', stdout);
}

}  // namespace

std::optional<int64_t> ParseWallClock(const std::string& text, bool endOfDay) {
    // The three lengths are those of a date, a time to the minute and a time to the second.
    // Checking them first makes the fixed positions read below exist.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) {
        return std::nullopt;
    }
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    // The -1 that Digits gives for a non-digit fails these ranges too. The month is tested before
    // the day, because DaysInMonth may be called with a valid month alone.
    if (year < 1970 || text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    const int64_t midnight = DaysFromCivil(year, month, day) * 86400;
    if (text.size() == 10) {
        // With endOfDay, "1970-01-01" gives 86400, the first second of 2 January. A text with a
        // time of day ignores the flag.
        return endOfDay ? midnight + 86400 : midnight;
    }
    const int hour = Digits(text, 11, 2);
    const int minute = Digits(text, 14, 2);
    // The short form means second 0, and the separator before the seconds is tested below in the
    // long form alone.
    const int second = text.size() == 19 ? Digits(text, 17, 2) : 0;
    // Hour 24 and second 60 are refused, so a day has exactly 86400 seconds here.
    if (text[10] != 'T' || text[13] != ':' || (text.size() == 19 && text[16] != ':') || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    // For "1970-01-02T01:02:03" this is 86400 + 3600 + 120 + 3 = 90123.
    return midnight + hour * 3600 + minute * 60 + second;
}

std::string FormatWallClock(int64_t seconds) {
    // Rounds down, not towards zero, so that the time within the day is never negative. For -1 the
    // day is -1 and the rest 86399, which reads 1969-12-31T23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    // The inverse of DaysFromCivil.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would come out as 400, a year
    // too far.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. Day 306 of the year gives (1530 + 2) / 153 = 10, which becomes
    // January, and the next line gives day 306 - 306 + 1 = 1.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The fixed template below has room for four digits of year and no sign, so other years are
    // formatted the slower way.
    if (year < 0 || year > 9999) {
        char text[128];
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                      static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                      static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
        return text;
    }
    // Written digit by digit: a search prints two of these for every recording it finds.
    std::string text = "0000-00-00T00:00:00";
    // Fills a field from its last digit to its first, so the leading zeros come by themselves: 3
    // in two places becomes "03". The separators of the template stay untouched.
    const auto put = [&](size_t at, int64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, inDay / 3600, 2);
    put(14, inDay / 60 % 60, 2);
    put(17, inDay % 60, 2);
    return text;
}

int ArchiveSearchCommand(const std::vector<std::string>& args) {
    std::string archive;
    ArchiveSearchQuery query;
    std::optional<double> radius;
    std::vector<double> numbers;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // The options of this command each take a value, so one that stands last is a usage error.
        if (i + 1 >= args.size()) {
            return ToolError(kUsage);
        }
        const std::string& value = args[++i];
        if (option == "--archive") {
            archive = value;
        } else if (option == "--near") {
            if (!ParseNumbers(value, 2, &numbers)) {
                return ToolError("--near takes LAT,LON in decimal degrees, not \"" + value + "\".");
            }
            // The radius is 0 until the loop has ended, because --radius may come before or after
            // --near.
            query.near = GeoCircle{numbers[0], numbers[1], 0};
        } else if (option == "--radius") {
            if (!ParseNumbers(value, 1, &numbers) || numbers[0] <= 0) {
                return ToolError("--radius takes a number of metres above 0, not \"" + value +
                                 "\".");
            }
            radius = numbers[0];
        } else if (option == "--box") {
            if (!ParseNumbers(value, 4, &numbers)) {
                return ToolError("--box takes S,W,N,E in decimal degrees, not \"" + value + "\".");
            }
            // The option names the corners as S,W,N,E while the box is filled as south, north,
            // west, east, hence the swapped middle indices.
            query.area = GeoBox{numbers[0], numbers[2], numbers[1], numbers[3]};
        } else if (option == "--from" || option == "--to") {
            const std::optional<int64_t> seconds = ParseWallClock(value, option == "--to");
            if (!seconds) {
                return ToolError(option + " takes YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], not \"" +
                                 value + "\".");
            }
            (option == "--from" ? query.fromSeconds : query.toSeconds) = seconds;
        } else if (option == "--kind") {
            query.kind = RecordingKindFromName(value);
            if (!query.kind) {
                return ToolError("--kind takes normal, event or parking, not \"" + value + "\".");
            }
        } else if (option == "--moment") {
            const std::optional<std::string> kind = MomentKindNamed(value);
            if (!kind) {
                return ToolError(
                    "--moment takes harsh_braking, harsh_acceleration, sharp_cornering or "
                    "event_recording, not \"" +
                    value + "\".");
            }
            query.momentKind = *kind;
        } else {
            return ToolError(kUsage);
        }
    }
    // One without the other is refused: a place without a radius would be searched with the 0 set
    // above, and a radius alone would be silently ignored.
    if (query.near.has_value() != radius.has_value()) {
        return ToolError("--near and --radius go together.");
    }
    if (query.near) {
        query.near->radiusM = *radius;
    }
    // The text is still empty here when --archive was not given.
    archive = ArchiveFolderSetting(archive);
    struct stat info {};
    // Looked up before opening, so that a wrong folder is reported by its name.
    if (::stat(ArchiveIndexPath(archive).c_str(), &info) != 0) {
        return ToolError("\"" + archive + "\" holds no archive index.");
    }
    std::string error;
    auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(archive), &error);
    std::vector<ArchiveSearchHit> hits;
    // The index is tested first, so a failed opening never reaches the search. Both steps put
    // their reason into the same text.
    if (!index || !SearchArchive(*index, query, &hits, &error)) {
        return ToolError(error);
    }
    // A search that finds nothing is a success too: it prints an empty list and returns 0.
    WriteHits(archive, hits);
    return 0;
}
