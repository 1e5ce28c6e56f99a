/*
 * Checks how a GPS track is reduced to the points that shape it, and how an SQLite index finds
 * recordings by area. The first test runs a table of tracks through SimplifyTrack and compares the
 * times of the points that are left. The second fills an index in a temporary folder, then queries
 * it by box and by path.
 */
#include "archive/track_simplify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_index.h"

namespace {

// About 11 m north per step at this latitude.
constexpr double kStep = 0.0001;

TEST(TrackSimplifyTest, KeepsTheCornersAndDropsWhatLiesOnTheLine) {
    struct Case {
        const char* what;
        std::vector<TrackPoint> track;
        std::vector<int32_t> keptTimes;
    };
    std::vector<TrackPoint> straight;
    std::vector<TrackPoint> corner;
    // The first and last points lie on opposite sides, so against the line joining them the point
    // at 1000 ms is about 3.6 m off, not 2 m.
    std::vector<TrackPoint> wobble;
    for (int i = 0; i < 10; ++i) {
        straight.push_back({37.5 + i * kStep, 127.0, i * 1000});
        // North for five points, then east.
        corner.push_back(i < 5 ? TrackPoint{37.5 + i * kStep, 127.0, i * 1000}
                               : TrackPoint{37.5 + 4 * kStep, 127.0 + (i - 4) * kStep, i * 1000});
        // Two metres either side of the line: within the tolerance.
        wobble.push_back({37.5 + i * kStep, 127.0 + (i % 2 ? 2 : -2) / 88000.0, i * 1000});
    }
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one point", {{37.5, 127.0, 0}}, {0}},
        {"two points", {{37.5, 127.0, 0}, {37.6, 127.0, 1000}}, {0, 1000}},
        {"straight", straight, {0, 9000}},
        {"corner", corner, {0, 4000, 9000}},
        {"wobble within the tolerance", wobble, {0, 9000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> kept;
        // Times within a track are distinct, so they identify which points were kept and in what
        // order.
        for (const TrackPoint& point : SimplifyTrack(c.track)) {
            kept.push_back(point.timeMs);
        }
        EXPECT_EQ(kept, c.keptTimes);
    }
}

TEST(TrackSimplifyTest, TheIndexFindsRecordingsByTheAreaTheirTrackCrosses) {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // folder's real path.
    char pattern[] = "/tmp/tark-tracks-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/index.sqlite";
    std::string error;
    auto index = OpenSqliteArchiveIndex(file, &error);
    ASSERT_NE(index, nullptr) << error;
    const auto add = [&](const std::string& path, std::vector<TrackPoint> track) {
        ArchivedRecording recording;
        recording.relativePath = path;
        recording.name = path;
        recording.track = std::move(track);
        ASSERT_TRUE(index->AddRecording(recording, &error)) << error;
    };
    add("seoul.mp4", {{37.4979, 127.0276, 1}, {37.5045, 127.0488, 5001}});
    add("busan.mp4", {{35.1796, 129.0756, 1}, {35.1800, 129.0800, 5001}});
    add("no-fix.mp4", {});
    // Added again with another track: the old box goes.
    add("moved.mp4", {{35.18, 129.07, 1}});
    add("moved.mp4", {{37.50, 127.03, 1}});

    const auto inArea = [&](GeoBox box) {
        std::vector<std::string> paths;
        for (const ArchivedRecording& r : index->InArea(box)) {
            paths.push_back(r.relativePath);
        }
        return paths;
    };
    // The box is lowest and highest latitude, then lowest and highest longitude. Seoul's track
    // ends at 127.0488, outside the box, so a partial overlap is enough.
    EXPECT_EQ(inArea({37.49, 37.51, 127.02, 127.04}),
              (std::vector<std::string>{"moved.mp4", "seoul.mp4"}));
    // The first track of moved.mp4 lay in this box, so finding busan.mp4 alone shows that adding a
    // path again replaces its area.
    EXPECT_EQ(inArea({35.0, 35.5, 129.0, 129.1}), (std::vector<std::string>{"busan.mp4"}));
    EXPECT_TRUE(inArea({0, 1, 0, 1}).empty());
    const std::vector<TrackPoint> track = index->TrackOf("seoul.mp4");
    ASSERT_EQ(track.size(), 2u);
    EXPECT_NEAR(track[1].latitude, 37.5045, 1e-6);
    EXPECT_NEAR(track[1].longitude, 127.0488, 1e-6);
    EXPECT_EQ(track[1].timeMs, 5001);
    EXPECT_TRUE(index->TrackOf("no-fix.mp4").empty());
    // Releases the index before its folder is deleted.
    index.reset();
    std::filesystem::remove_all(pattern);
}

}  // namespace
