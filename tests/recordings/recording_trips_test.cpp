#include "recordings/recording_trips.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_time_zone.h"
#include "recordings/camera_layout.h"
#include "recordings/recording_list_fields.h"
#include "recordings/trip_summary_text.h"
#include "recordings/trip_telemetry_job.h"

namespace {

// Ten seconds of telemetry starting at `utc` (seconds since 1970): samples ten a second and a
// fix a second, with one hard braking three seconds in when `brakes`.
std::vector<std::pair<int32_t, std::string>> Lines(int64_t utc, bool brakes) {
    std::vector<std::pair<int32_t, std::string>> lines;
    for (int ms = 0; ms < 10000; ms += 100) {
        const bool braking = brakes && ms >= 3000 && ms <= 3300;
        lines.emplace_back(ms, braking ? "[X:-0.70 Y:-0.50 Z:+0.00]" : "[X:+0.01 Y:-0.50 Z:+0.00]");
        if (ms % 1000 == 0) {
            const time_t t = static_cast<time_t>(utc + ms / 1000);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char line[128];
            std::snprintf(
                line, sizeof line,
                "G$GPRMC,%02d%02d%02d.00,A,3729.%04d,N,12701.7155,E,20.00,0.00,%02d%02d%02d,,,A",
                tm.tm_hour, tm.tm_min, tm.tm_sec, 1000 + ms / 10, tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year % 100);
            lines.emplace_back(ms + 1, line);
        }
    }
    return lines;
}

class RecordingTripsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zone_.emplace("UTC");
        // Names say 08:30:00, :10, :20 and 08:31:00; the fourth's fix says 08:30:30, so the
        // camera's clock ran 30 s ahead on it and it belongs to the drive.
        paths_ = {"/c/RECORD/NORMAL/20260314_083000_F.mp4",
                  "/c/RECORD/NORMAL/20260314_083010_F.mp4", "/c/RECORD/EVENT/20260314_083020_F.mp4",
                  "/c/RECORD/NORMAL/20260314_083100_F.mp4",
                  "/c/RECORD/PARKING/20260314_230000_F.mp4"};
        const int64_t base = 1773477000;  // 2026-03-14 08:30:00 UTC
        lines_[paths_[0].toStdString()] = Lines(base, false);
        lines_[paths_[1].toStdString()] = Lines(base + 10, false);
        lines_[paths_[2].toStdString()] = Lines(base + 20, true);
        lines_[paths_[3].toStdString()] = Lines(base + 30, false);
        trips_.SetRecordings(paths_, CameraLayout());
    }

    // The returned function holds a pointer to the fixture, which must outlive whatever calls it.
    // The parking recording has no entry in lines_, so it is answered with false, though its read
    // is still counted. A recording has 110 lines, so a delay of 1 ms makes its read last at least
    // 110 ms.
    TelemetryLineSource Source(int delayMs = 0) {
        return [this, delayMs](const std::string& path, const TelemetryLineSink& sink) {
            ++reads_;
            const auto found = lines_.find(path);
            if (found == lines_.end()) {
                return false;
            }
            for (const auto& [time, text] : found->second) {
                if (delayMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                }
                // The sink answers false when it wants no more lines.
                if (!sink(time, text)) {
                    break;
                }
            }
            return true;
        };
    }

    QStringList paths_;
    std::optional<ScopedTimeZone> zone_;
    std::map<std::string, std::vector<std::pair<int32_t, std::string>>> lines_;
    // Atomic, so that a source called from another thread can count as well.
    std::atomic<int> reads_{0};
    CRecordingTrips trips_;
};

TEST_F(RecordingTripsTest, CompletingATripReadsWhatTheFixesAddAndComputesItsFigures) {
    // By the names alone: one trip of three (10 s nominal step), the fourth apart.
    EXPECT_EQ(trips_.TripOf(0), trips_.TripOf(2));
    EXPECT_NE(trips_.TripOf(0), trips_.TripOf(3));
    EXPECT_EQ(StartText(trips_, 3), "08:31:00");
    EXPECT_EQ(trips_.Statistics(trips_.TripOf(0)), nullptr);

    // Recording 1 stands for its whole trip. The third recording ends at 08:30:30, just where the
    // fourth begins by its fix, so the gap between them vanishes.
    ASSERT_TRUE(CompleteTripOf(&trips_, 1, Source(), nullptr));
    EXPECT_EQ(trips_.TripOf(3), trips_.TripOf(0));  // joined by its fix
    EXPECT_EQ(StartText(trips_, 3), "08:30:30");
    EXPECT_EQ(reads_, 5);  // with the neighbour after it, which has no telemetry
    EXPECT_NE(trips_.TripOf(4), trips_.TripOf(0));
    const TripStatistics* stats = trips_.Statistics(trips_.TripOf(0));
    ASSERT_NE(stats, nullptr);
    // Four recordings of ten seconds, from 08:30:00 to 08:30:40.
    EXPECT_EQ(stats->durationMs, 40000);
    EXPECT_EQ(stats->eventCount, 1);
    // The event recording is itself a moment, at 20000 ms. The braking lies 3000 ms into it, hence
    // 23000 in trip time.
    ASSERT_EQ(stats->moments.size(), 2u);
    EXPECT_EQ(stats->moments[1].kind, MomentKind::kHarshBraking);
    EXPECT_EQ(stats->moments[1].tripOffsetMs, 23000);

    // The list's texts: the fields the skin names, padded to the list's columns.
    RecordingNameLayout layout = CameraLayout();
    const auto fields = RecordingFieldsFromText("trip, kind start length bogus name");
    EXPECT_EQ(FieldColumn(fields, RecordingField::kKind), 2);
    // Column 0 stays empty and the fields start at column 1. The unknown word bogus keeps its
    // place as an empty column, so name lands in column 6, and column 7 is padding up to the eight
    // asked for.
    const std::vector<QString> texts = RecordingItemTexts(trips_, 3, fields, 8, layout);
    const std::vector<QString> expected = {
        "", "1", "N", "08:30:30", "0:10", "", "20260314_083100_F.MP4", ""};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(RecordingFieldsFromText(""),
              (std::vector<RecordingField>{RecordingField::kKind, RecordingField::kDate,
                                           RecordingField::kName}));
    // 3725 s are 1 h, 2 min and 5 s.
    EXPECT_EQ(LengthText(3725000), "1:02:05");
}

// A camera whose clock reset names its recordings a day and an hour late: the Date column keeps
// the name's day, the Start the true time, marked, with the clock's error in its tooltip; a
// recording without a fix takes the same error from its neighbour and is marked too.
TEST_F(RecordingTripsTest, StartFarFromTheNameIsMarkedWithTheCameraClocksError) {
    const QStringList paths = {"/c/RECORD/NORMAL/20260315_093000_F.mp4",
                               "/c/RECORD/NORMAL/20260315_093010_F.mp4"};
    lines_[paths[0].toStdString()] = Lines(1773477000, false);  // 2026-03-14 08:30:00 UTC
    CRecordingTrips trips;
    trips.SetRecordings(paths, CameraLayout());
    EXPECT_EQ(StartText(trips, 0), "09:30:00") << "by the name alone nothing disagrees";
    ASSERT_TRUE(CompleteTripOf(&trips, 0, Source(), nullptr));

    EXPECT_EQ(CameraClockErrorMs(trips, 0), (25 * 3600) * int64_t{1000});
    EXPECT_EQ(StartText(trips, 0), "08:30:00 *");
    EXPECT_EQ(StartText(trips, 1), "08:30:10 *");
    EXPECT_EQ(CameraClockErrorText(trips, 1),
              "The camera's clock was 1 day 1 h 00 min 00 s ahead: its name says "
              "2026-03-15 09:30:10.");
    RecordingNameLayout layout = CameraLayout();
    const auto fields = RecordingFieldsFromText("kind date start name");
    const std::vector<QString> texts = RecordingItemTexts(trips, 0, fields, 5, layout);
    EXPECT_EQ(texts[2], layout.DisplayDate()) << "the Date column stays the name's";
    EXPECT_EQ(layout.DateText(), "2026-03-15");
    const std::vector<QString> tips = RecordingItemTips(trips, 0, fields, 5);
    EXPECT_EQ(tips, (std::vector<QString>{"", "", "", CameraClockErrorText(trips, 0), ""}));
    // Half a minute off, as the drive's fourth recording of the fixture, is no mark.
    ASSERT_TRUE(CompleteTripOf(&trips_, 1, Source(), nullptr));
    EXPECT_FALSE(CameraClockErrorMs(trips_, 3));
    EXPECT_TRUE(RecordingItemTips(trips_, 3, fields, 5)[3].isEmpty());
}

TEST_F(RecordingTripsTest, AdoptKeepsWhatWasLearnedMeanwhileAndRefusesAnotherList) {
    // The copy is completed while trips_ stays as it was, then handed back. The duration set on
    // trips_ after the copy has to survive Adopt, next to the telemetry and figures that the copy
    // brings.
    CRecordingTrips worker = trips_;
    ASSERT_TRUE(CompleteTripOf(&worker, 0, Source(), nullptr));
    trips_.SetDuration(0, 9500);  // the player opened it meanwhile
    ASSERT_TRUE(trips_.Adopt(std::move(worker)));
    EXPECT_EQ(trips_.DurationMs(0), 9500);
    EXPECT_NE(trips_.Telemetry(2), nullptr);
    EXPECT_NE(trips_.Statistics(trips_.TripOf(0)), nullptr);

    CRecordingTrips stale = trips_;
    // The same paths set again still count as a new list, so the copy made before is refused and
    // brings no telemetry.
    trips_.SetRecordings(paths_, CameraLayout());
    EXPECT_FALSE(trips_.Adopt(std::move(stale)));
    EXPECT_EQ(trips_.Telemetry(2), nullptr);
}

TEST_F(RecordingTripsTest, JobAnswersOnItsThreadAndANewStartDropsTheOldOne) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    {
        CTripTelemetryJob job(Source(1));
        std::vector<bool> answers;
        QObject::connect(&job, &CTripTelemetryJob::Finished,
                         [&](bool complete) { answers.push_back(complete); });
        job.Start(trips_, 0);
        job.Start(trips_, 4);  // the parking recording's trip: itself and its neighbour
        QElapsedTimer clock;
        clock.start();
        while (answers.empty() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_EQ(answers, std::vector<bool>{true});
        EXPECT_EQ(job.Recording(), 4);
        CRecordingTrips result = job.TakeResult();
        EXPECT_NE(result.Telemetry(4), nullptr);
        EXPECT_NE(result.Telemetry(3), nullptr);
        EXPECT_EQ(result.Telemetry(0), nullptr);
        EXPECT_FALSE(job.Running());

        // A job that goes while it reads stops between two lines.
        job.Start(trips_, 0);
        EXPECT_TRUE(job.Running());
    }
    QCoreApplication::processEvents();
}
}  // namespace

namespace {

TEST(TripSummaryTextTest, ValuesInBothUnitsAndNoFiguresWithoutFixes) {
    const struct {
        double metres;
        bool imperial;
        const char* text;
    } distances[] = {{397.6, false, "398 m"},
                     {4460, false, "4.46 km"},
                     {123456, false, "123.5 km"},
                     {402.3, true, "0.25 mi"},
                     {19800, true, "12.3 mi"}};
    for (const auto& d : distances) {
        EXPECT_EQ(DistanceText(d.metres, d.imperial), d.text) << d.metres;
    }
    EXPECT_EQ(SpeedText(53.726, false), "53.7 km/h");
    EXPECT_EQ(SpeedText(53.726, true), "33.4 mph");
    TripMoment turn;
    turn.kind = MomentKind::kSharpCornering;
    turn.peakG = 0.666;
    EXPECT_EQ(PeakText(turn), "+0.67 g");
    turn.kind = MomentKind::kEventRecording;
    EXPECT_EQ(PeakText(turn), "");

    // A parking recording without fixes: its length and count, no distance or speeds.
    Trip trip;
    trip.hasStart = true;
    trip.members.resize(1);
    TripStatistics stats;
    stats.durationMs = 6000;
    std::vector<QString> keys;
    for (const TripFigure& figure : TripFigures(trip, stats, false)) {
        keys.push_back(figure.key);
    }
    EXPECT_EQ(keys, (std::vector<QString>{"figure_start", "figure_end", "figure_duration",
                                          "figure_recordings", "figure_events"}));
}
}  // namespace

namespace {

// From the names of a card: the date and the time of day by the layout, then the trips they form.
TEST(TripInputsFromNamesTest, NamesAcrossMidnightAndKinds) {
    const ScopedTimeZone zone("Asia/Seoul");
    const RecordingNameLayout layout = CameraLayout();
    const QStringList paths = {
        "/card/RECORD/NORMAL/20261231_235800_F.mp4", "/card/RECORD/NORMAL/20261231_235900_F.mp4",
        "/card/RECORD/NORMAL/20270101_000000_F.mp4",
        "/card/RECORD/event/20270101_000030_F.mp4",  // lower case: the upper-cased path matches
        "/card/RECORD/NORMAL/20270101_000100_F.mp4", "/card/RECORD/PARKING/20270101_031500_F.mp4",
        "/card/RECORD/NORMAL/2027XX01_000200_F.mp4",  // no date: no start
    };
    const std::vector<TripRecordingInput> inputs = TripInputsFromNames(paths, layout);
    ASSERT_EQ(inputs.size(), 7u);
    EXPECT_EQ(inputs[3].kind, kTripEvent);
    EXPECT_EQ(inputs[5].kind, kTripParking);
    ASSERT_TRUE(inputs[0].nameStartMs && inputs[4].nameStartMs);
    EXPECT_EQ(*inputs[4].nameStartMs - *inputs[0].nameStartMs, 180 * 1000);
    EXPECT_FALSE(inputs[6].nameStartMs);
    std::vector<std::vector<int>> shape;
    for (const Trip& trip : GroupIntoTrips(inputs, TripRules{})) {
        std::vector<int> members;
        for (const TripMember& m : trip.members) {
            members.push_back(m.input);
        }
        shape.push_back(members);
    }
    EXPECT_EQ(shape, (std::vector<std::vector<int>>{{0, 1, 2, 3, 4}, {5}, {6}}));
}

// A recording's new length regroups only the trips it can reach; the trips must come out as a
// grouping of the whole list would make them, whether the length joins trips, splits one, or
// moves a parking recording between a drive and a trip of its own, with read recordings that
// show the camera clock's error, and as recordings leave the list.
TEST(RecordingTripsRegroupTest, NewLengthsAndRemovedRecordingsGroupAsTheWholeListWould) {
    const ScopedTimeZone zone("UTC");
    auto name = [](const char* folder, int64_t utc) {
        const time_t t = static_cast<time_t>(utc);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[96];
        std::snprintf(text, sizeof text, "/c/RECORD/%s/%04d%02d%02d_%02d%02d%02d_F.mp4", folder,
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        return QString::fromLatin1(text);
    };
    auto expectSame = [](const CRecordingTrips& got, const std::string& where) {
        CRecordingTrips whole = got;
        whole.Regroup();
        ASSERT_EQ(got.Trips().size(), whole.Trips().size()) << where;
        for (size_t t = 0; t < whole.Trips().size(); ++t) {
            const Trip& a = got.Trips()[t];
            const Trip& b = whole.Trips()[t];
            ASSERT_EQ(a.members.size(), b.members.size()) << where << " trip " << t;
            EXPECT_EQ(a.hasStart, b.hasStart) << where << " trip " << t;
            EXPECT_EQ(a.startMs, b.startMs) << where << " trip " << t;
            EXPECT_EQ(a.endMs, b.endMs) << where << " trip " << t;
            for (size_t m = 0; m < a.members.size(); ++m) {
                const TripMember& x = a.members[m];
                const TripMember& y = b.members[m];
                EXPECT_TRUE(x.input == y.input && x.kind == y.kind && x.startMs == y.startMs &&
                            x.durationMs == y.durationMs && x.durationKnown == y.durationKnown &&
                            x.offsetMs == y.offsetMs)
                    << where << " trip " << t << " member " << m;
            }
        }
        for (int r = 0; r < whole.RecordingCount(); ++r) {
            EXPECT_EQ(got.TripOf(r), whole.TripOf(r)) << where << " recording " << r;
            const TripMember* member = got.MemberOf(r);
            EXPECT_TRUE(member != nullptr && member->input == r) << where << " recording " << r;
        }
    };

    struct Case {
        const char* what;
        int seed;
        int count;
        int64_t gapMs;
        bool listByName;  // the viewer's order, events and parking after the normal ones
    };
    const Case cases[] = {
        {"short steps, default gap", 1, 30, 10000, false},
        {"listed by name", 2, 40, 10000, true},
        {"no gap", 3, 30, 0, false},
        {"wide gap", 4, 50, 120000, true},
        {"a few recordings", 5, 4, 10000, false},
        {"one recording", 6, 1, 10000, false},
    };
    const int64_t lengths[] = {1000, 30000, 59000, 60000, 61000, 75000, 130000, 700000, 3600000};
    for (const Case& c : cases) {
        std::mt19937 random(static_cast<unsigned>(c.seed));
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        QStringList paths;
        int64_t at = 1773477000;
        for (int i = 0; i < c.count; ++i) {
            const int kind = pick(10);
            const int64_t steps[] = {60, 60, 60, 45, 75, 120, 600, 0};
            if (kind == 0) {
                paths.push_back(name("EVENT", at + 20));
            } else if (kind == 1) {
                paths.push_back(name("PARKING", at + 30 + pick(200)));
            } else if (kind == 2 && i > 0) {
                paths.push_back("/c/RECORD/NORMAL/2026XX14_083000_F.mp4");  // no start
            } else {
                paths.push_back(name("NORMAL", at));
            }
            at += steps[pick(8)];
        }
        if (c.listByName) {
            paths.sort();
        }
        CRecordingTrips trips;
        TripRules rules;
        rules.gapMs = c.gapMs;
        trips.SetRules(rules, MomentThresholds{});
        trips.SetRecordings(paths, CameraLayout());
        // Some recordings read, their fixes showing the camera's clock off by up to half a
        // minute.
        for (int i = c.seed % 5; i < c.count; i += 5) {
            if (const std::optional<int64_t> nameMs = trips.NameStartMs(i)) {
                const int64_t errors[] = {0, 30, -20};
                const auto lines = Lines(*nameMs / 1000 + errors[pick(3)], false);
                const TelemetryLineSource source = [&](const std::string&,
                                                       const TelemetryLineSink& sink) {
                    for (const auto& [time, text] : lines) {
                        if (!sink(time, text)) {
                            break;
                        }
                    }
                    return true;
                };
                trips.SetTelemetry(i, ReadRecordingTelemetry(source, "", nullptr));
            }
        }
        std::vector<std::pair<int, int64_t>> changes = {
            {0, 700000}, {c.count - 1, 3600000}, {0, 1000}, {c.count - 1, 1000}};
        for (int i = 0; i < 80; ++i) {
            // Braces draw the two numbers in their written order; a call's arguments would not.
            changes.push_back({pick(c.count), lengths[pick(9)]});  // NOLINT(modernize-use-emplace)
        }
        for (const auto& [recording, length] : changes) {
            trips.SetDuration(recording, length);
            expectSame(trips, std::string(c.what) + ": recording " + std::to_string(recording) +
                                  " of " + std::to_string(length) + " ms");
            if (HasFatalFailure()) {
                return;
            }
        }
        for (bool first = true; trips.RecordingCount() > 0; first = !first) {
            const int count = trips.RecordingCount();
            const int gone = count % 3 == 0 ? (first ? 0 : count - 1) : pick(count);
            const QString after = gone + 1 < count ? trips.Paths().at(gone + 1) : QString();
            trips.RemoveRecording(gone);
            ASSERT_EQ(trips.RecordingCount(), count - 1);
            ASSERT_EQ(gone < count - 1 ? trips.Paths().at(gone) : QString(), after);
            expectSame(trips, std::string(c.what) + ": removing recording " + std::to_string(gone) +
                                  " of " + std::to_string(count));
            if (HasFatalFailure() || trips.RecordingCount() == 0) {
                return;
            }
            // The order by start is the shorter list's now.
            const int played = pick(trips.RecordingCount());
            const int64_t length = lengths[pick(9)];
            trips.SetDuration(played, length);
            expectSame(trips, std::string(c.what) + ": after the removal, recording " +
                                  std::to_string(played) + " of " + std::to_string(length) + " ms");
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
