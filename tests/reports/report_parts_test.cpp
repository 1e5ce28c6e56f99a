#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/scoped_time_zone.h"
#include "reports/fix_at.h"
#include "reports/gpx_writer.h"
#include "telemetry/gps.h"

namespace {

CGps Fix(int32_t timeMs, int64_t dateTime = 0) {
    CGps fix;
    fix.timeMs = timeMs;
    fix.dateTime = dateTime;
    fix.latitude = 3723.2475f;
    fix.longitude = 12158.3416f;
    return fix;
}

TEST(FixAt, FixInForceAtThePosition) {
    const std::vector<CGps> track{Fix(0, 100), Fix(1000, 101), Fix(2000, 102)};
    struct Case {
        int64_t ms;
        int64_t dateTime;
    } cases[] = {
        {0, 100},
        {999, 100},
        {1000, 101},
        {1999, 101},
        {2000, 102},
        {500000, 102},
        // No graph: the position -1 compares as the largest unsigned time.
        {-1, 102},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixAt(track, c.ms).dateTime, c.dateTime) << c.ms;
    }
    // The first fix is never the one searched for, so a late first fix still counts at 0.
    const std::vector<CGps> late{Fix(5000, 7), Fix(6000, 8)};
    EXPECT_EQ(FixAt(late, 0).dateTime, 7);
    // A negative fix time is a large unsigned one: it lies after every position.
    const std::vector<CGps> wrapped{Fix(0, 1), Fix(-5, 2), Fix(3000, 3)};
    EXPECT_EQ(FixAt(wrapped, 4000).dateTime, 1);

    const CGps none = FixAt({}, 1234);
    EXPECT_EQ(none.dateTime, 0);
    EXPECT_EQ(none.latitude, 0.0f);
    EXPECT_EQ(none.longitude, 0.0f);
    EXPECT_EQ(none.timeMs, 0);
}

TEST(FixAt, LocalTimeTextFollowsTheTimeZone) {
    const ScopedTimeZone zone("Asia/Seoul");
    // 2026-03-14 08:30:05 UTC is 17:30:05 in Seoul.
    EXPECT_EQ(LocalTimeText(1773477005, "%Y-%m-%d"), "2026-03-14");
    EXPECT_EQ(LocalTimeText(1773477005, "%H:%M:%S"), "17:30:05");
    EXPECT_EQ(LocalTimeText(0, "%Y-%m-%d %H:%M:%S"), "1970-01-01 09:00:00");
    // Beyond what the calendar can hold: empty, no crash.
    EXPECT_EQ(LocalTimeText(INT64_MAX, "%Y"), "");
}

TEST(GpxWriter, EscapedTextsUtcTimesAndOnlyPointsOnTheGlobe) {
    std::vector<CGps> track{Fix(0, 1773477005), Fix(1000, 0)};
    CGps south = Fix(2000, 1773477007);
    south.latitude = -3352.0f;
    south.longitude = -15112.5f;
    track.push_back(south);
    CGps broken = Fix(3000, 1773477008);
    broken.latitude = 9999.0f;  // 99.98 degrees: off the globe
    track.push_back(broken);

    const std::string gpx = GpxDocument(track, "a<b>&\"c'\x01", "Viewer & co");
    EXPECT_NE(gpx.find("creator=\"Viewer &amp; co\""), std::string::npos);
    // A control character has no form in XML 1.0 and is left out.
    EXPECT_NE(gpx.find("<name>a&lt;b&gt;&amp;&quot;c'</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<trkpt lat=\"37.3874593\" lon=\"121.9723633\"><time>2026-03-14T08:30:05Z"
                       "</time></trkpt>"),
              std::string::npos)
        << gpx;
    // No date: the point keeps only its position instead of claiming 1970.
    EXPECT_NE(gpx.find("<trkpt lat=\"37.3874593\" lon=\"121.9723633\"></trkpt>"),
              std::string::npos);
    EXPECT_NE(gpx.find("lat=\"-33.8666667\" lon=\"-151.2083333\""), std::string::npos);
    EXPECT_EQ(gpx.find("99.98"), std::string::npos);

    EXPECT_EQ(IsoUtcText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoUtcText(INT64_MAX), "");
}

}  // namespace
