/*
 * Checks how an archive's index is turned into days, front recordings and map routes, and how a
 * point on a route leads back to a file and a time in it. The fixture writes index entries into a
 * temporary folder, and each test then opens that folder through CArchiveDays. Routes have to be
 * loaded before a target is asked for, because TargetOf takes positions within the loaded routes.
 * The recordings exist as index entries alone; no video files are created.
 */
#include "archive_browser/archive_days.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_import.h"

namespace fs = std::filesystem;

namespace {

// Days are counted from 1970-01-01, so multiplying by 86400 gives the second at which the day
// starts.
constexpr int64_t kMarch14 = 20526;  // 2026-03-14 as a day number

// An archive folder in a fresh temporary folder, its index written by the test.
class ArchiveDaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tark-archive-days-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Opens the index anew for each recording and releases it on return, so nothing here holds it
    // when a test calls Open. A failed assertion leaves this helper but does not stop the calling
    // test.
    void Add(const std::string& path, RecordingChannel channel, int64_t start,
             std::vector<TrackPoint> track) {
        std::string error;
        auto index = OpenSqliteArchiveIndex(ArchiveIndexPath(m_root), &error);
        ASSERT_NE(index, nullptr) << error;
        ArchivedRecording recording;
        recording.relativePath = path;
        recording.name = fs::path(path).filename().string();
        recording.channel = channel;
        recording.startSeconds = start;
        recording.sha256 = "00";
        recording.track = std::move(track);
        ASSERT_TRUE(index->AddRecording(recording, &error)) << error;
    }

    // Points run due north, one per second from time 0, so a point's index times 1000 is its time:
    // Line(3) ends at 2000 ms.
    static std::vector<TrackPoint> Line(int points) {
        std::vector<TrackPoint> track;
        track.reserve(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i) {
            track.push_back({48.0 + i * 1e-4, 11.0, i * 1000});
        }
        return track;
    }

    std::string m_root;
};

TEST_F(ArchiveDaysTest, EachArchiveThatCannotBeReadSaysWhyInOneSentence) {
    fs::create_directories(m_root + "/bare");
    fs::create_directories(m_root + "/damaged");
    {
        // The inner scope closes the stream, so the text is on disk before the archive is opened.
        std::ofstream index(m_root + "/damaged/index.sqlite");
        index << "this is no database, only text long enough to be read as a header........";
    }
    // The sentences are compared by their beginnings, which leaves the rest of the wording free.
    // The folder given as "/bare/" is expected back without its trailing slash.
    const struct {
        std::string folder;
        std::string starts;
    } cases[] = {
        {m_root + "/none", "There is no archive in \"" + m_root + "/none\" yet"},
        {m_root + "/bare/", "The archive \"" + m_root + "/bare\" has no index"},
        {m_root + "/damaged", "The archive index \"" + m_root + "/damaged/index.sqlite\""},
    };
    for (const auto& c : cases) {
        CArchiveDays days;
        std::string sentence;
        EXPECT_FALSE(days.Open(c.folder, &sentence)) << c.folder;
        // Searching backwards from position 0 can match there alone, which makes this a prefix
        // test.
        EXPECT_EQ(sentence.rfind(c.starts, 0), 0u) << sentence;
        EXPECT_FALSE(days.IsOpen());
        EXPECT_TRUE(days.Days().empty());
        // After a failed Open the queries must still be callable and give empty results.
        EXPECT_TRUE(days.RecordingsOf(0, 100000).empty());
    }
}

TEST_F(ArchiveDaysTest, ADaysFrontRecordingsAndRoutesWithTheirPointsAsTargets) {
    Add("2026/03/14/A_F.mp4", RecordingChannel::kFront, kMarch14 * 86400 + 3600, Line(10));
    Add("2026/03/14/A_R.mp4", RecordingChannel::kRear, kMarch14 * 86400 + 3600, Line(10));
    // Starts at exactly midnight, so it must count towards the new day and not the one before.
    Add("2026/03/15/B_F.mp4", RecordingChannel::kFront, (kMarch14 + 1) * 86400, Line(3));
    CArchiveDays days;
    std::string sentence;
    ASSERT_TRUE(days.Open(m_root, &sentence)) << sentence;
    EXPECT_EQ(days.Days(), (std::map<int64_t, bool>{{kMarch14, false}, {kMarch14 + 1, false}}));
    EXPECT_EQ(days.RecordingsOf(kMarch14, kMarch14),
              std::vector<std::string>{m_root + "/2026/03/14/A_F.mp4"});
    EXPECT_EQ(days.RecordingsOf(kMarch14, kMarch14 + 1).size(), 2u);
    // A range whose end lies before its start gives nothing.
    EXPECT_TRUE(days.RecordingsOf(kMarch14 + 1, kMarch14).empty());

    ASSERT_EQ(days.LoadRoutes(kMarch14, kMarch14 + 1).size(), 2u);
    // Route 1 is the recording of the second day, and its point 2 was taken at 2 * 1000 ms.
    EXPECT_EQ(days.TargetOf(1, 2),
              (ArchiveRouteTarget{m_root + "/2026/03/15/B_F.mp4", 2000, kMarch14 + 1}));
    EXPECT_EQ(days.TargetOf(0, 9)->offsetMs, 9000);
    // One past the end in both directions: route 1 has points 0 to 2, and the loaded routes are 0
    // and 1.
    EXPECT_FALSE(days.TargetOf(1, 3).has_value());
    EXPECT_FALSE(days.TargetOf(2, 0).has_value());
}

TEST_F(ArchiveDaysTest, ManyDaysOfRoutesAreThinnedKeepingEachRoutesEnds) {
    // Three routes of half the limit each come to about one and a half times the limit, so
    // thinning has to happen.
    const int perRoute = static_cast<int>(CArchiveDays::kMaxRoutePoints / 2);
    for (int day = 0; day < 3; ++day) {
        Add("2026/03/1" + std::to_string(4 + day) + "/R_F.mp4", RecordingChannel::kFront,
            (kMarch14 + day) * 86400, Line(perRoute + 1));
    }
    CArchiveDays days;
    std::string sentence;
    ASSERT_TRUE(days.Open(m_root, &sentence)) << sentence;
    const std::vector<ArchivedRoute>& routes = days.LoadRoutes(kMarch14, kMarch14 + 2);
    ASSERT_EQ(routes.size(), 3u);
    size_t total = 0;
    for (const ArchivedRoute& route : routes) {
        total += route.track.size();
        EXPECT_EQ(route.track.front().timeMs, 0);
        EXPECT_EQ(route.track.back().timeMs, perRoute * 1000) << "the route's end stays";
    }
    // The limit may be exceeded by one point per route, which leaves room for the end point that
    // is kept.
    EXPECT_LE(total, CArchiveDays::kMaxRoutePoints + routes.size());
    // A point of a thinned route still names its own time in the recording.
    const std::optional<ArchiveRouteTarget> target = days.TargetOf(2, 1);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->offsetMs, routes[2].track[1].timeMs);
    // Unthinned, point 1 would be at 1000 ms; a later time proves that points between were
    // dropped.
    EXPECT_GT(target->offsetMs, 1000);
}

}  // namespace
