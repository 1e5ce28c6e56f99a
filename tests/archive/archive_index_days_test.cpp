/*
 * Checks how the archive index answers questions by date: which days have recordings, which
 * recordings start within a range, and which routes belong to it. SetUp fills a new SQLite index
 * with six entries chosen to sit on the edges, such as the last second of a day, the first second
 * of the next, a time before 1970 and no time at all. The tests compare complete results, so an
 * added entry changes several expectations. The last test opens a second, read-only connection to
 * see what a reader gets during a write.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_index.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDay = 86400;
// 2026-03-14 00:00 on the wall clock, as seconds since 1970.
constexpr int64_t kMarch14 = 20526 * kDay;

// An index in a fresh temporary folder with a few recordings over three days, one of them
// before 1970 so that the day's rounding is tried on both sides of zero.
class ArchiveIndexDaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tark-archive-days-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::string error;
        m_index = OpenSqliteArchiveIndex(m_root + "/index.sqlite", &error);
        ASSERT_NE(m_index, nullptr) << error;
        // Holds just the fields that the day, range and route queries depend on; the loop below
        // fills in the rest.
        struct Entry {
            const char* path;
            RecordingKind kind;
            RecordingChannel channel;
            std::optional<int64_t> start;
            bool track;
        };
        // A_F and A_R share a start, so only the channel separates them. B starts in the last
        // second of March 14 and C in the first of March 15. D, at -60, falls on day -1, where
        // division that rounds toward zero would give day 0. E has no start and so belongs to no
        // day or range.
        const Entry entries[] = {
            {"2026/03/14/A_F.mp4", RecordingKind::kNormal, RecordingChannel::kFront,
             kMarch14 + 8 * 3600, true},
            {"2026/03/14/A_R.mp4", RecordingKind::kNormal, RecordingChannel::kRear,
             kMarch14 + 8 * 3600, true},
            {"2026/03/14/B_F.mp4", RecordingKind::kNormal, RecordingChannel::kFront,
             kMarch14 + kDay - 1, false},
            {"2026/03/15/EVENT/C_F.mp4", RecordingKind::kEvent, RecordingChannel::kFront,
             kMarch14 + kDay, true},
            {"1969/12/31/D_F.mp4", RecordingKind::kParking, RecordingChannel::kFront, -60, false},
            {"undated/E_F.mp4", RecordingKind::kNormal, RecordingChannel::kFront, std::nullopt,
             true},
        };
        for (const Entry& entry : entries) {
            ArchivedRecording recording;
            recording.relativePath = entry.path;
            recording.name = fs::path(entry.path).filename().string();
            recording.kind = entry.kind;
            recording.channel = entry.channel;
            recording.startSeconds = entry.start;
            recording.sha256 = "00";
            if (entry.track) {
                recording.track = {{48.1, 11.5, 0}, {48.2, 11.6, 60000}};
            }
            ASSERT_TRUE(m_index->AddRecording(recording, &error)) << error;
        }
    }
    void TearDown() override {
        // The database is closed before its folder is deleted, so SQLite does not work on files
        // that have gone.
        m_index.reset();
        fs::remove_all(m_root);
    }

    static std::vector<std::string> Paths(const std::vector<ArchivedRecording>& recordings) {
        std::vector<std::string> paths;
        paths.reserve(recordings.size());
        for (const ArchivedRecording& recording : recordings) {
            paths.push_back(recording.relativePath);
        }
        return paths;
    }

    std::string m_root;
    std::unique_ptr<ArchiveIndex> m_index;
};

TEST_F(ArchiveIndexDaysTest, DaysCountTheirRecordingsAndMarkThoseWithAnEvent) {
    // Days are counted from 1970, with the number of recordings and whether one is an event. The
    // counts add up to five of the six entries, as the undated one has no day.
    const std::vector<ArchivedDay> expected = {{-1, 1, false}, {20526, 3, false}, {20527, 1, true}};
    EXPECT_EQ(m_index->DaysWithRecordings(), expected);
}

TEST_F(ArchiveIndexDaysTest, RecordingsOfARangeAreThoseStartingInsideIt) {
    struct Case {
        int64_t from;
        int64_t to;
        std::vector<std::string> paths;
    };
    // The start of a range is included and its end is not: C, at exactly kMarch14 + kDay, is
    // missing from the first case and present in the second. Neighbouring ranges therefore never
    // return a recording twice.
    const Case cases[] = {
        {kMarch14,
         kMarch14 + kDay,
         {"2026/03/14/A_F.mp4", "2026/03/14/A_R.mp4", "2026/03/14/B_F.mp4"}},
        {kMarch14 + kDay, kMarch14 + 2 * kDay, {"2026/03/15/EVENT/C_F.mp4"}},
        {-kDay, 0, {"1969/12/31/D_F.mp4"}},
        {kMarch14 + 2 * kDay, kMarch14 + 9 * kDay, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Paths(m_index->RecordingsBetween(c.from, c.to)), c.paths) << c.from;
    }
}

TEST_F(ArchiveIndexDaysTest, RoutesAreTheFrontTracksOfTheRange) {
    const std::vector<ArchivedRoute> routes = m_index->RoutesBetween(kMarch14, kMarch14 + 2 * kDay);
    // Of the four dated entries in these two days, A_R is left out as a rear and B_F because it
    // has no track.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].relativePath, "2026/03/14/A_F.mp4");
    EXPECT_EQ(routes[0].startSeconds, kMarch14 + 8 * 3600);
    EXPECT_EQ(routes[1].relativePath, "2026/03/15/EVENT/C_F.mp4");
    ASSERT_EQ(routes[1].track.size(), 2u);
    EXPECT_EQ(routes[1].track[1].timeMs, 60000);
    // The tolerance leaves room for rounding in the stored coordinates, while the time of a point
    // must come back exactly.
    EXPECT_NEAR(routes[1].track[1].latitude, 48.2, 1e-6);
}

// A viewer reads while an import writes: the read-only index sees what was committed.
TEST_F(ArchiveIndexDaysTest, AReaderGoesOnWhileTheWriterHoldsATransaction) {
    std::string error;
    auto reader = OpenSqliteArchiveIndexForReading(m_root + "/index.sqlite", &error);
    ASSERT_NE(reader, nullptr) << error;
    ASSERT_TRUE(m_index->Begin(&error)) << error;
    ArchivedRecording added;
    added.relativePath = "2026/03/16/F_F.mp4";
    added.name = "F_F.mp4";
    added.startSeconds = kMarch14 + 2 * kDay;
    ASSERT_TRUE(m_index->AddRecording(added, &error)) << error;
    // The new day is written but not committed, so the reader still counts the three from SetUp
    // and is not blocked by the open transaction.
    EXPECT_EQ(reader->DaysWithRecordings().size(), 3u);
    ASSERT_TRUE(m_index->Commit(&error)) << error;
    // The same connection sees the fourth day after the commit, without being opened again.
    EXPECT_EQ(reader->DaysWithRecordings().size(), 4u);
}

}  // namespace
