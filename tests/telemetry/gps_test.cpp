/*
 * Checks how CGps turns a comma-separated position sentence into its fields and derives a UTC
 * second count from them. ParseSentence fills the fields from left to right and returns 1 once it
 * has read the date, 0 if the sentence ends sooner. Positions stay in degrees-and-minutes form
 * until NmeaToDegrees converts them.
 */
#include "telemetry/gps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/scoped_time_zone.h"

namespace {

int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC; mktime would apply the local zone and make the expected
    // values depend on the machine.
    return timegm(&t);
}

TEST(Gps, NewFixIsAllZero) {
    const CGps fix;
    EXPECT_EQ(fix.year | fix.month | fix.day | fix.hour | fix.minute | fix.second, 0);
    EXPECT_EQ(fix.valid, 0);
    EXPECT_EQ(fix.latitude, 0);
    EXPECT_EQ(fix.longitude, 0);
    EXPECT_EQ(fix.speedKmh, 0);
    EXPECT_EQ(fix.course, 0);
    EXPECT_EQ(fix.dateTime, 0);
    EXPECT_EQ(fix.timeMs, 0);
}

TEST(Gps, InvalidStatusStillParses) {
    CGps fix;
    EXPECT_EQ(fix.ParseSentence(9, "G$GPRMC,080000,V,3723.2475,S,12158.3416,W,0.0,0.0,150626"), 1);
    EXPECT_EQ(fix.valid, 0);
    EXPECT_FLOAT_EQ(fix.latitude, -3723.2475f);
    EXPECT_FLOAT_EQ(fix.longitude, -12158.3416f);
    EXPECT_EQ(fix.dateTime, Utc(2026, 6, 15, 8, 0, 0));
}

TEST(Gps, EmptyFieldShiftsTheLaterOnes) {
    // With the course empty, the date lands in the course field and the date is taken from
    // the field after it.
    CGps fix;
    ASSERT_EQ(fix.ParseSentence(0,
                                "G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,,230394,"
                                "150610,W"),
              1);
    // A run of commas counts as one separator, so 230394 directly follows 022.4 and 150610 becomes
    // the date, 15 June 2010.
    EXPECT_FLOAT_EQ(fix.course, 230394.0f);
    EXPECT_EQ(fix.day, 15);
    EXPECT_EQ(fix.month, 6);
    EXPECT_EQ(fix.year, 10);
    EXPECT_EQ(fix.dateTime, Utc(2010, 6, 15, 12, 35, 19));

    // Leading commas are skipped as well.
    EXPECT_EQ(fix.ParseSentence(0, ",,G$GPRMC,,010203,A,1,N,2,E,3,4,050607"), 1);
    EXPECT_EQ(fix.hour, 1);
    EXPECT_EQ(fix.year, 7);
}

TEST(Gps, MissingFieldStopsWhereItIs) {
    CGps fix;
    EXPECT_EQ(fix.ParseSentence(3, "G$GPRMC,123519,A,4807.038,N,01131.000"), 0);
    EXPECT_EQ(fix.timeMs, 3);
    // Fields read before the sentence ran out keep their values even though the call returned 0.
    EXPECT_EQ(fix.hour, 12);
    EXPECT_EQ(fix.valid, 1);
    EXPECT_FLOAT_EQ(fix.latitude, 4807.038f);
    // The E/W field is missing, so the sign is never decided and nothing later is read.
    EXPECT_FLOAT_EQ(fix.longitude, 1131.0f);
    EXPECT_EQ(fix.day, 0);
    EXPECT_EQ(fix.dateTime, 0);

    EXPECT_EQ(CGps().ParseSentence(0, ""), 0);
    EXPECT_EQ(CGps().ParseSentence(0, ",,,,"), 0);
}

TEST(Gps, ShortTimeAndDateFieldsDoNotReadTheNextField) {
    CGps fix;
    ASSERT_EQ(fix.ParseSentence(0, "G$GPRMC,12,A,1,N,2,E,3,4,1"), 1);
    // A lone "12" fills only the hour and a lone "1" only the day; the digits that are absent
    // leave zeros.
    EXPECT_EQ(fix.hour, 12);
    EXPECT_EQ(fix.minute, 0);
    EXPECT_EQ(fix.second, 0);
    EXPECT_EQ(fix.day, 1);
    EXPECT_EQ(fix.month, 0);
    EXPECT_EQ(fix.year, 0);
}

TEST(Gps, TwoDigitYearsSpan1970To2069) {
    const struct {
        int8_t yy;
        int year;
    } cases[] = {{69, 2069}, {70, 1970}, {9, 2009}, {0, 2000}, {99, 1999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yy);
        CGps fix;
        // Setting the fields directly tests the century choice without the parser: 70 to 99 mean
        // 19xx, 0 to 69 mean 20xx. The 2069 case lies past the range of a signed 32-bit second
        // count.
        fix.year = c.yy;
        fix.month = 2;
        fix.day = 28;
        fix.hour = 23;
        fix.minute = 59;
        fix.second = 58;
        fix.ComputeDateTime();
        EXPECT_EQ(fix.dateTime, Utc(c.year, 2, 28, 23, 59, 58));
    }
}

TEST(Gps, DateTimeIsTheTrueInstantInAnyZone) {
    CGps fix;
    {
        const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        // On 28 March 2026 this zone is still one hour ahead of UTC, as its summer time starts on
        // the 29th; reading 01:30 as local time would give 00:30 UTC.
        fix.ParseSentence(0, "G$GPRMC,013000,A,1,N,2,E,3,4,280326");
    }
    EXPECT_EQ(fix.dateTime, Utc(2026, 3, 28, 1, 30, 0));
}

// A fix whose position is off the globe is no fix, whatever its status says; the edges of the
// globe are still on it.
TEST(Gps, FixOffTheGlobeIsNotValid) {
    // As a float, 8959.9999 rounds to 8960, which is 89 degrees 60 minutes: exactly 90, and so
    // still in range.
    const struct {
        const char* latitude;
        const char* longitude;
        int valid;
    } cases[] = {
        {"3723.2475,N", "12158.3416,W", 1},
        {"9000.0000,N", "18000.0000,E", 1},
        {"9000.0000,S", "18000.0000,W", 1},
        {"8959.9999,N", "17959.9999,E", 1},
        {"9100.0000,N", "12158.3416,E", 0},  // 91 degrees
        {"9000.6000,S", "12158.3416,E", 0},  // 90 degrees 0.6 minutes
        {"8975.0000,N", "12158.3416,E", 0},  // 75 minutes: 90.25 degrees
        {"1000000,N", "12158.3416,E", 0},    // 1e6: 100 degrees
        {"3723.2475,N", "18100.0000,E", 0},  // 181 degrees
        {"3723.2475,N", "18000.0100,W", 0},
        {"3723.2475,N", "1e40,E", 0},  // past what a float holds
    };
    for (const auto& c : cases) {
        const std::string sentence =
            std::string("G$GPRMC,080000,A,") + c.latitude + "," + c.longitude + ",10.0,90.0,150626";
        CGps fix;
        // The status is A in each sentence, so only the position can clear valid; the parse still
        // returns 1 and the time is still computed.
        ASSERT_EQ(fix.ParseSentence(0, sentence), 1) << sentence;
        EXPECT_EQ(fix.valid, c.valid) << sentence;
        EXPECT_EQ(fix.dateTime, Utc(2026, 6, 15, 8, 0, 0)) << sentence;
    }
}

TEST(Gps, NmeaToDegrees) {
    // The argument carries the minutes as its decimals: 37.232475 is 37 + 23.2475 / 60 =
    // 37.387458, and 1.3 is 1 + 30 / 60 = 1.5.
    const struct {
        double v, degrees;
    } cases[] = {
        {37.232475, 37.387458}, {-37.232475, -37.387458}, {0, 0}, {122.0, 122.0}, {1.3, 1.5}};
    for (const auto& c : cases) {
        EXPECT_NEAR(NmeaToDegrees(c.v), c.degrees, 1e-6) << c.v;
    }
    CGps fix;
    fix.ParseSentence(0, "G$GPRMC,000000,A,3723.2475,S,0,E,0,0,010100");
    // The parsed value is 100 times what NmeaToDegrees takes. The tolerance is wider than above
    // because rounding 3723.2475 to a float can already shift the result by about 2e-6 degrees.
    EXPECT_NEAR(NmeaToDegrees(fix.latitude / 100.0), -37.38746, 1e-5);
}

}  // namespace
