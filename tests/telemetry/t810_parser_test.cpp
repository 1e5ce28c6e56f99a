/*
 * Feeds single telemetry lines to CT810Parser and its base CTextParser, and checks what ParseLine
 * returns and leaves in the public fields. The form of the line picks the result: a "[" line fills
 * sample, a "P$" line fills dateTimeRecord and a "G$GPRMC" sentence fills fix. A return of 1 with
 * isSample and isDateTime both 0 therefore means a GPS fix. Results live in the parser until the
 * next ParseLine, which clears them first, so callers must take them before parsing on.
 */
#include "telemetry/t810_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "common/scoped_time_zone.h"

namespace {

// timegm reads the fields as UTC whatever zone is set, so expected values hold inside a
// ScopedTimeZone too. tm counts years from 1900 and months from 0: March 2012 is stored as 112 and
// 2.
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

struct SampleCase {
    const char* line;
    int32_t x, y, z;
};

// Each axis is its value times 200, and the second axis gets 100 on top: -0.98 gives -196 + 100 =
// -96, while +0.12 gives 24.
TEST(T810Parser, GSensorValuesComeFromFixedPositions) {
    // Values at 3-7, 11-15 and 19-23; the characters between are never examined.
    const SampleCase cases[] = {
        {"[G]+0.12 Y:-0.98 Z:+0.03", 24, -96, 6},
        {"[G]+0.12_#_-0.98#_#+0.03", 24, -96, 6},
        {"[G]-1.50 Y:+0.50 Z:+1.00", -300, 200, 200},
        // Digits beyond a field's five characters are cut off by the terminators.
        {"[G]+0.129Y:-0.989Z:+0.039", 24, -96, 6},
        // Missing fields read as 0; the second axis then gives its offset alone.
        {"[", 0, 100, 0},
        {"[G]+0.50", 100, 100, 0},
        {"[G]abcde Y:xxxxx Z:", 0, 100, 0},
        // Out-of-range and non-numbers never reach an undefined conversion.
        {"[G]9e999 Y:-9e99 Z:nan  ", std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::min(), 0},
    };
    // One parser serves all cases, so a short line such as "[" also shows that no axis keeps the
    // value of the line before.
    CT810Parser parser;
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(parser.ParseLine(1234, c.line), 1);
        EXPECT_EQ(parser.isSample, 1);
        EXPECT_EQ(parser.isDateTime, 0);
        EXPECT_EQ(parser.sample.x, c.x);
        EXPECT_EQ(parser.sample.y, c.y);
        EXPECT_EQ(parser.sample.z, c.z);
        EXPECT_EQ(parser.sample.timeMs, 1234);
    }
}

TEST(T810Parser, DecimalPointDoesNotDependOnTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the returned pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    // The French locale is tried only when the German one is missing. A failed setlocale changes
    // nothing, so the skip has nothing to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    CT810Parser parser;
    parser.ParseLine(0, "[G]+0.12 Y:-0.98 Z:+0.03");
    // Restored before the checks, so the tests that follow run with the earlier locale. Parsing
    // that obeyed the decimal comma would stop at the point and give 0 and 100 here.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(parser.sample.x, 24);
    EXPECT_EQ(parser.sample.y, -96);
}

TEST(T810Parser, GpsSentenceFillsTheFix) {
    CT810Parser parser;
    ASSERT_EQ(parser.ParseLine(
                  500, "G$GPRMC,123519.000,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"),
              1);
    const CGps& fix = parser.fix;
    EXPECT_EQ(parser.isSample, 0);
    EXPECT_EQ(parser.isDateTime, 0);
    EXPECT_EQ(fix.timeMs, 500);
    EXPECT_EQ(fix.valid, 1);
    EXPECT_EQ(fix.hour, 12);
    EXPECT_EQ(fix.minute, 35);
    EXPECT_EQ(fix.second, 19);
    EXPECT_EQ(fix.day, 23);
    EXPECT_EQ(fix.month, 3);
    EXPECT_EQ(fix.year, 94);
    EXPECT_FLOAT_EQ(fix.latitude, 4807.038f);
    EXPECT_FLOAT_EQ(fix.longitude, 1131.0f);
    // The sentence carries knots; 22.4 knots times 1.852 is about 41.48 km/h.
    EXPECT_FLOAT_EQ(fix.speedKmh, static_cast<float>(22.4 * 1.852));
    EXPECT_FLOAT_EQ(fix.course, 84.4f);
    // fix.year keeps the two digits, 94, while dateTime is built from the full year 1994.
    EXPECT_EQ(fix.dateTime, Utc(1994, 3, 23, 12, 35, 19));
}

TEST(T810Parser, OnlyTheRmcSentenceIsTaken) {
    CT810Parser parser;
    EXPECT_EQ(parser.ParseLine(0, "G$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M"), 0);
    EXPECT_EQ(parser.ParseLine(0, "G$GPRM"), 0);
}

TEST(T810Parser, DateTimeRecordIsLocalWallClock) {
    struct Case {
        const char* zone;
        const char* line;
        int64_t expected;
        float speed;
    };
    const Case cases[] = {
        {"KST-9", "P$050312 190409 087.50", Utc(2012, 3, 5, 10, 4, 9), 87.5f},
        // Summer time is decided by the time library for the date itself.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "P$150712 120000 000.00", Utc(2012, 7, 15, 10, 0, 0), 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "P$150112 120000 012.00", Utc(2012, 1, 15, 11, 0, 0), 12},
        // Two-digit years: 70..99 are 1970..1999, 00..69 are 2000..2069.
        {"UTC0", "P$010170 000000 1", Utc(1970, 1, 1, 0, 0, 0), 1},
        {"UTC0", "P$311269 235959 1", Utc(2069, 12, 31, 23, 59, 59), 1},
        // The value is read from positions 16-21 only.
        {"UTC0", "P$010109 000000 123.4567890", Utc(2009, 1, 1, 0, 0, 0), 123.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The zone must be in place before ParseLine, as the same text gives another UTC time in
        // each zone. POSIX zone signs count westward, so KST-9 is nine hours ahead and 19:04:09
        // becomes 10:04:09 UTC.
        const ScopedTimeZone zone(c.zone);
        CT810Parser parser;
        ASSERT_EQ(parser.ParseLine(77, c.line), 1);
        EXPECT_EQ(parser.isDateTime, 1);
        EXPECT_EQ(parser.isSample, 0);
        EXPECT_EQ(parser.dateTimeRecord.timeMs, 77);
        EXPECT_EQ(parser.dateTimeRecord.dateTime, c.expected);
        EXPECT_FLOAT_EQ(parser.dateTimeRecord.speed, c.speed);
        EXPECT_EQ(parser.dateTimeRecord.valid, 1);
    }
}

TEST(T810Parser, EveryLineStartsFromAClearedResult) {
    CT810Parser parser;
    parser.ParseLine(10, "[G]+0.12 Y:-0.98 Z:+0.03");
    parser.ParseLine(20, "P$050312 190409 087.50");
    EXPECT_EQ(parser.isSample, 0);
    EXPECT_EQ(parser.sample.x, 0);
    EXPECT_EQ(parser.sample.timeMs, 0);
    for (const char* ignored : {"", "hello", "$GPRMC,1,A", "p$050312 190409 087.50"}) {
        SCOPED_TRACE(ignored);
        // Filled again in each round, so the zeros checked below come from the ignored line
        // clearing a real record.
        parser.ParseLine(20, "P$050312 190409 087.50");
        EXPECT_EQ(parser.ParseLine(30, ignored), 0);
        EXPECT_EQ(parser.isDateTime, 0);
        EXPECT_EQ(parser.dateTimeRecord.dateTime, 0);
        EXPECT_EQ(parser.dateTimeRecord.valid, 0);
        EXPECT_EQ(parser.fix.timeMs, 0);
    }
}

TEST(T810Parser, OverlongLinesWithoutTerminatorAreCutSafely) {
    // 3000 bytes with no NUL anywhere: only the first 1023 reach the parser.
    std::vector<char> line(3000, '7');
    line[0] = '[';
    CT810Parser parser;
    EXPECT_EQ(parser.ParseLine(0, std::string_view(line.data(), line.size())), 1);
    // Positions 3-7 hold 77777, which times 200 is 15555400 and still fits an int32_t.
    EXPECT_EQ(parser.sample.x, 77777 * 200);

    // The date field of this sentence starts beyond the line buffer, so it is missing.
    std::string sentence = "G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,";
    // Pads to exactly 1024 characters, so the date starts at index 1024, past the 1023 that are
    // kept. The line is refused, yet the fields read before the gap stay in fix: only the return
    // value tells a complete fix.
    sentence += std::string(1024 - sentence.size(), ',');
    sentence += "230394";
    EXPECT_EQ(parser.ParseLine(0, std::string_view(sentence.data(), sentence.size())), 0);
    EXPECT_FLOAT_EQ(parser.fix.course, 84.4f);
    EXPECT_EQ(parser.fix.day, 0);

    // A NUL ends the line even when the view goes on.
    const char withNul[] =
        "P$0503\0"
        "12 190409 087.50";
    // sizeof less one leaves out the literal's own closing NUL, not the embedded one. The line
    // ends after "P$0503" and still counts as a date-time record, with its missing speed read as
    // 0.
    ASSERT_EQ(parser.ParseLine(0, std::string_view(withNul, sizeof withNul - 1)), 1);
    EXPECT_FLOAT_EQ(parser.dateTimeRecord.speed, 0);
}

TEST(TextParser, BaseFormsUseRawBytesAndSentences) {
    CTextParser parser;
    // Each axis is 128 minus the unsigned byte: 0x81 is 129 and gives -1, 0x7f gives 1 and 0xff
    // gives -127.
    ASSERT_EQ(parser.ParseLine(40, "M\x81\x7f\xff"), 1);
    EXPECT_EQ(parser.isSample, 1);
    EXPECT_EQ(parser.sample.x, -1);
    EXPECT_EQ(parser.sample.y, 1);
    EXPECT_EQ(parser.sample.z, -127);
    EXPECT_EQ(parser.sample.timeMs, 40);

    // A zero byte ends the line; it and what follows read as 0.
    const char raw[] = "M\x10\0\x20";
    // The length is given because the view would otherwise end at the zero byte. 0x10 gives 128 -
    // 16 = 112; the 0x20 behind the zero is not used, or z would be 96.
    ASSERT_EQ(parser.ParseLine(0, std::string_view(raw, 4)), 1);
    EXPECT_EQ(parser.sample.x, 112);
    EXPECT_EQ(parser.sample.y, 128);
    EXPECT_EQ(parser.sample.z, 128);

    // Status V makes the fix invalid but not the sentence: it is accepted and its date and time
    // still count.
    EXPECT_EQ(parser.ParseLine(0, "G$GPRMC,000001,V,0,N,0,E,0,0,010100"), 1);
    EXPECT_EQ(parser.isSample, 0);
    EXPECT_EQ(parser.fix.valid, 0);
    EXPECT_EQ(parser.fix.dateTime, Utc(2000, 1, 1, 0, 0, 1));

    // The recorder's own forms mean nothing to the base class.
    EXPECT_EQ(parser.ParseLine(0, "[G]+0.12 Y:-0.98 Z:+0.03"), 0);
    EXPECT_EQ(parser.ParseLine(0, "P$050312 190409 087.50"), 0);
}

}  // namespace
