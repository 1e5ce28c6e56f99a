#include "recordings/recording_name_layout.h"

#include <gtest/gtest.h>

#include <QMap>
#include <cstdlib>
#include <ctime>

#include "common/scoped_time_zone.h"
#include "recordings/sort_string_array.h"

namespace {

// Year 0-3, month 4-5, day 6-7, rear marker at 16: "20100512_143000_F.MP4".
RecordingNameLayout DemoLayout() {
    RecordingNameLayout layout;
    const QMap<QString, QString> texts = {
        {"event_check", "EVENT"}, {"park_check", "PARK"}, {"rear_check", "R"}, {"year_start", "0"},
        {"year_end", "3"},        {"month_start", "4"},   {"month_end", "5"},  {"day_start", "6"},
        {"day_end", "7"},         {"rear_start", "16"},   {"rear_end", "16"},
    };
    EXPECT_TRUE(layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
        if (!texts.contains(key)) {
            return std::nullopt;
        }
        return texts.value(key);
    }));
    return layout;
}

TEST(RecordingNameLayoutTest, ReadsPositionsAndMarkersFromTexts) {
    const RecordingNameLayout layout = DemoLayout();
    EXPECT_EQ(layout.yearPos, 0);
    EXPECT_EQ(layout.yearLen, 4);
    EXPECT_EQ(layout.monthPos, 4);
    EXPECT_EQ(layout.monthLen, 2);
    EXPECT_EQ(layout.dayLen, 2);
    EXPECT_EQ(layout.rearPos, 16);
    EXPECT_EQ(layout.rearLen, 1);

    RecordingNameLayout incomplete;
    EXPECT_FALSE(incomplete.LoadFromTexts([](const QString& key) -> std::optional<QString> {
        if (key == "day_end") {
            return std::nullopt;
        }
        return QString("1");
    }));
}

TEST(RecordingNameLayoutTest, DateTextAndTwoDigitYears) {
    RecordingNameLayout layout = DemoLayout();
    layout.ParsePath("/card/NORMAL/20100512_143000_F.MP4");
    EXPECT_EQ(layout.DateText(), "2010-05-12");
    EXPECT_EQ(layout.folder, "/card/NORMAL/");
    EXPECT_EQ(layout.fileName, "20100512_143000_F.MP4");
    // The list shows it in the user's short form: the C locale of this test's environment.
    EXPECT_EQ(layout.DisplayDate(), QString("12 May 2010"));
    layout.ParsePath("/card/NORMAL/20101332_143000_F.MP4");
    EXPECT_EQ(layout.DateText(), "2010-13-32");
    EXPECT_TRUE(layout.DisplayDate().isEmpty()) << "no such day";

    layout.yearLen = 2;
    layout.monthPos = 2;
    layout.dayPos = 4;
    const struct {
        const char* name;
        const char* date;
    } cases[] = {{"500512.MP4", "2050-05-12"}, {"510512.MP4", "1951-05-12"}};
    for (const auto& c : cases) {
        layout.ParsePath(c.name);
        EXPECT_EQ(layout.DateText(), c.date) << c.name;
    }
}

// A field that holds anything but digits, or ends past the name, is no date: its characters
// would show a date nobody wrote.
TEST(RecordingNameLayoutTest, NamesWhoseDateFieldsAreNoDigitsHaveNoDate) {
    RecordingNameLayout layout = DemoLayout();
    for (const char* name : {"-20260314_083300_F.MP4", "2026O314_083300_F.MP4", "2026 314.MP4",
                             "+2026031.MP4", "202603", "ABCDEFGH_083300_F.MP4"}) {
        layout.ParsePath(QString("/card/NORMAL/") + name);
        EXPECT_EQ(layout.DateText(), QString()) << name;
        EXPECT_EQ(layout.DisplayDate(), QString()) << name;
    }
}

TEST(RecordingNameLayoutTest, FrontMarkerIsMatchedAsTheCameraWritesIt) {
    RecordingNameLayout layout = DemoLayout();
    const struct {
        const char* front;
        const char* name;
        bool camera;
    } cases[] = {
        {"", "20100512_143000_F.MP4", true},   {"", "20100512_143000_f.MP4", true},
        {"", "20100512_143000_r.MP4", false},  {"F", "20100512_143000_F.mp4", true},
        {"F", "20100512_143000_f.mp4", false}, {"F", "20100512_143000_X.mp4", true},
        {"F", "20100512_143000_R.mp4", false}, {"F", "20100512_14300", true},
    };
    for (const auto& c : cases) {
        layout.frontMarker = c.front;
        layout.ParsePath(QString("/card/") + c.name);
        EXPECT_EQ(layout.IsCameraChannel(), c.camera) << c.front << " " << c.name;
    }
}

TEST(RecordingNameLayoutTest, StartTimeFromTheOptionalTimeTexts) {
    // The camera names its recordings in local time.
    const ScopedTimeZone zone("Asia/Seoul");
    // Without the time texts (a skin of the date-only vocabulary) there is no start time.
    RecordingNameLayout layout = DemoLayout();
    layout.ParsePath("/card/NORMAL/20100512_143000_F.MP4");
    EXPECT_FALSE(layout.HasTimeOfDay());
    EXPECT_FALSE(layout.StartSeconds());

    const QMap<QString, QString> texts = {
        {"event_check", "EVENT"}, {"park_check", "PARK"}, {"year_start", "0"},
        {"year_end", "3"},        {"month_start", "4"},   {"month_end", "5"},
        {"day_start", "6"},       {"day_end", "7"},       {"hour_start", "9"},
        {"hour_end", "10"},       {"minute_start", "11"}, {"minute_end", "12"},
        {"second_start", "13"},   {"second_end", "14"},
    };
    ASSERT_TRUE(layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
        if (!texts.contains(key)) {
            return std::nullopt;
        }
        return texts.value(key);
    }));
    EXPECT_EQ(layout.hourPos, 9);
    EXPECT_EQ(layout.secondLen, 2);
    // Seoul keeps no summer time: 14:30:00 there is 05:30:00 UTC.
    const struct {
        const char* name;
        int64_t seconds;  // -1: no start
    } cases[] = {
        {"20100512_143000_F.MP4", 1273642200},
        {"20100512_235959_F.MP4", 1273676399},
        {"20100513_000000_F.MP4", 1273676400},
        {"20100230_120000_F.MP4", -1},  // no such day
        {"20100512_246000_F.MP4", -1},  // no such hour
        {"2010O512_143000_F.MP4", -1},  // a letter among the digits
        {"20100512_14", -1},            // the name ends early
    };
    for (const auto& c : cases) {
        layout.ParsePath(QString("/card/NORMAL/") + c.name);
        const std::optional<int64_t> start = layout.StartSeconds();
        EXPECT_EQ(start.value_or(-1), c.seconds) << c.name;
    }
}

// A skin may give the year a wider field than any camera writes: a name whose digits there
// read a year beyond 9999 has no start, as the list shows no date for it.
TEST(RecordingNameLayoutTest, YearsOfAWideFieldBeyond9999HaveNoStart) {
    const ScopedTimeZone zone("UTC");
    RecordingNameLayout layout;
    const QMap<QString, QString> texts = {
        {"event_check", "EVENT"}, {"park_check", "PARK"}, {"year_start", "0"},
        {"year_end", "8"},        {"month_start", "9"},   {"month_end", "10"},
        {"day_start", "11"},      {"day_end", "12"},      {"hour_start", "14"},
        {"hour_end", "15"},       {"minute_start", "16"}, {"minute_end", "17"},
    };
    ASSERT_TRUE(layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
        if (!texts.contains(key)) {
            return std::nullopt;
        }
        return texts.value(key);
    }));
    // A year of other than four digits reads as a two-digit year reads.
    const QString named = QStringLiteral(
        "000000026"
        "0314_0830_F.MP4");
    EXPECT_EQ(layout.StartSecondsOf(named).value_or(-1), 1773477000);
    for (const char* name : {"000010000"
                             "0101_0000_F.MP4",
                             "999999999"
                             "1231_2359_F.MP4"}) {
        EXPECT_FALSE(layout.StartSecondsOf(QString::fromLatin1(name))) << name;
    }
}

// A skin's positions at the ends of the number range read nothing outside the name.
TEST(RecordingNameLayoutTest, PositionsAtTheEndsOfTheNumberRangeReadNothing) {
    const QMap<QString, QString> texts = {
        {"event_check", "E"},
        {"park_check", "P"},
        {"year_start", "0"},
        {"year_end", "3"},
        {"month_start", "4"},
        {"month_end", "5"},
        {"day_start", "6"},
        {"day_end", "7"},
        {"hour_start", "2147483647"},
        {"hour_end", "2147483647"},
        {"minute_start", "2147483647"},
        {"minute_end", "2147483647"},
        {"rear_start", "2147483646"},
        {"rear_end", "2147483647"},
        {"rear_check", "RR"},
        {"second_start", "-2147483648"},
        {"second_end", "2147483647"},
    };
    RecordingNameLayout layout;
    ASSERT_TRUE(layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
        if (!texts.contains(key)) {
            return std::nullopt;
        }
        return texts.value(key);
    }));
    EXPECT_GT(layout.secondLen, 0);  // the whole range, not a length turned negative
    layout.ParsePath("/card/20260314_083000_F.MP4");
    EXPECT_FALSE(layout.StartSeconds());
    EXPECT_TRUE(layout.RearPath().isEmpty());
    EXPECT_FALSE(layout.IsRearFile());
}

TEST(RecordingNameLayoutTest, KindFromMarkersInTheWholePath) {
    RecordingNameLayout layout = DemoLayout();
    const struct {
        const char* path;
        int kind;
    } cases[] = {
        {"/card/NORMAL/20100512_143000_F.MP4", 0},
        {"/card/EVENT/20100512_143000_F.MP4", 1},       // marker in a folder name
        {"/card/EVENT/PARK_20100512_143000_F.MP4", 2},  // parking wins
        {"/card/event/20100512_143000_F.MP4", 0},       // markers are case-sensitive
    };
    for (const auto& c : cases) {
        layout.ParsePath(c.path);
        EXPECT_EQ(layout.KindIndex(), c.kind) << c.path;
    }
    // The quick reading of a card's names gives what the list gives.
    const char* const more[] = {
        "/card/RECORD/EvEnT/20100512_143000_F.mp4",  // any letter case on the disk
        "/card/Événements/EVENT/2010.mp4",           // not plain ASCII: upper-cased the long way
        "/card/straße/PARK/x.mp4",
        "/card/NORMAL/20100512_143000_F.mp4",
    };
    for (const char* path : more) {
        RecordingNameLayout upper = DemoLayout();
        upper.ParsePath(QString(path).toUpper());
        EXPECT_EQ(layout.KindOfPath(path), upper.KindIndex()) << path;
    }
    RecordingNameLayout lower = DemoLayout();
    lower.eventMarker = "event";  // never in an upper-cased path
    EXPECT_EQ(lower.KindOfPath("/card/event/x.mp4"), 0);
    EXPECT_EQ(KindLetter(0), "N");
    EXPECT_EQ(KindLetter(1), "E");
    EXPECT_EQ(KindLetter(2), "P");
}

TEST(RecordingNameLayoutTest, RearFileAndRearPath) {
    RecordingNameLayout layout = DemoLayout();
    layout.ParsePath("/card/NORMAL/20100512_143000_F.mp4");
    EXPECT_FALSE(layout.IsRearFile());
    EXPECT_EQ(layout.RearPath(), "/card/NORMAL/20100512_143000_R.mp4");

    layout.ParsePath("/card/NORMAL/20100512_143000_r.mp4");
    EXPECT_TRUE(layout.IsRearFile());  // compared ignoring case

    layout.ParsePath("/card/SHORT.mp4");  // marker position past the name's end
    EXPECT_FALSE(layout.IsRearFile());
    layout.ParsePath("/card/0123456789abcdef");  // stretch would run past the end
    layout.rearLen = 2;
    EXPECT_EQ(layout.RearPath(), "");

    RecordingNameLayout noRear = DemoLayout();
    noRear.rearLen = -1;
    noRear.ParsePath("/card/NORMAL/20100512_143000_R.mp4");
    EXPECT_FALSE(noRear.IsRearFile());
    EXPECT_EQ(noRear.RearPath(), "");
}

TEST(SortStringArrayTest, SortsByNameIgnoringCaseAndKeepsEqualNamesInOrder) {
    CSortStringArray paths = {"/b/20100513.mp4", "/a/20100512.MP4", "/c/20100512.mp4",
                              "/a/20100511.mp4"};
    paths.Sort();
    const QStringList expected = {"/a/20100511.mp4", "/a/20100512.MP4", "/c/20100512.mp4",
                                  "/b/20100513.mp4"};
    EXPECT_EQ(paths, expected);
}

}  // namespace
