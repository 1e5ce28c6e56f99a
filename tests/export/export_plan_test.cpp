/*
 * Checks how a requested stretch of time is cut into pieces of consecutive recordings, and where
 * the front and rear pictures land in an exported frame. The planning tests draw on a small
 * in-memory folder whose length lookup replaces reading real files and notes which recordings were
 * asked for. Ranges are given in milliseconds from the start of an anchor recording, while the
 * resulting pieces count from the start of their own recording. The time parsing, layout name and
 * frame geometry tests need no folder and work on plain values.
 */
#include "export/export_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/frame_layout.h"

namespace {

// Three recordings of 6, 6 and 4 seconds; "bad" cannot be read.
struct Folder {
    std::vector<ClipRecording> recordings{{"a", "a_r"}, {"b", ""}, {"c", "c_r"}};
    // A length of 0 marks a recording that cannot be read.
    std::map<std::string, int64_t> lengths{{"a", 6000}, {"b", 6000}, {"c", 4000}, {"bad", 0}};
    std::set<std::string> asked;
    // The returned function keeps a pointer to this Folder, so the Folder must outlive each call
    // made through it and must not be copied or moved in between.
    RecordingDuration Duration() {
        return [this](const std::string& path) {
            asked.insert(path);
            // A path missing from the map gets a new entry of 0 and so counts as unreadable, just
            // like "bad".
            return lengths[path];
        };
    }
};

// `from` and `to` count from the start of recording number `anchor`, so a negative value reaches
// into the recordings before it. The expected segments count from their own recording's start:
// with anchor 1, from -1500 means 6000 - 1500 = 4500 in "a".
struct PlanCase {
    const char* what;
    size_t anchor;
    int64_t from;
    int64_t to;
    std::vector<ClipSegment> expected;
};

// The longest case runs from 5000 to 12500 with "a" as anchor: 1000 ms of "a", all 6000 of "b",
// then 12500 - 12000 = 500 of "c". A range ending exactly at 6000 must not add an empty piece of
// "b".
TEST(PlanClip, CutsTheRangeAcrossConsecutiveRecordings) {
    const PlanCase cases[] = {
        {"inside one recording", 1, 1000, 3500, {{"b", "", 1000, 3500}}},
        {"into the next one", 0, 5000, 8000, {{"a", "a_r", 5000, 6000}, {"b", "", 0, 2000}}},
        {"back into the one before", 1, -1500, 500, {{"a", "a_r", 4500, 6000}, {"b", "", 0, 500}}},
        {"over a whole recording",
         0,
         5000,
         12500,
         {{"a", "a_r", 5000, 6000}, {"b", "", 0, 6000}, {"c", "c_r", 0, 500}}},
        {"before the first recording is left out", 0, -3000, 1000, {{"a", "a_r", 0, 1000}}},
        {"after the last recording is left out", 2, 3000, 9000, {{"c", "c_r", 3000, 4000}}},
        {"ends exactly at a boundary", 0, 4000, 6000, {{"a", "a_r", 4000, 6000}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        ClipPlan plan;
        std::string error;
        ASSERT_TRUE(
            PlanClip(folder.recordings, c.anchor, c.from, c.to, folder.Duration(), &plan, &error))
            << error;
        // Stops the test on a wrong count, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(plan.segments.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(plan.segments[i].front, c.expected[i].front);
            EXPECT_EQ(plan.segments[i].rear, c.expected[i].rear);
            EXPECT_EQ(plan.segments[i].inMs, c.expected[i].inMs);
            EXPECT_EQ(plan.segments[i].outMs, c.expected[i].outMs);
        }
    }
}

// Finding a length can mean opening a file, so only recordings the range touches may be looked up.
// 100 to 900 lies wholly inside "b"; the unreadable recording at the end of the list must neither
// be asked for nor spoil the plan.
TEST(PlanClip, AsksOnlyTheRecordingsTheRangeReaches) {
    Folder folder;
    folder.recordings.push_back({"bad", ""});
    ClipPlan plan;
    std::string error;
    ASSERT_TRUE(PlanClip(folder.recordings, 1, 100, 900, folder.Duration(), &plan, &error));
    EXPECT_EQ(folder.asked, (std::set<std::string>{"b"}));
    EXPECT_EQ(plan.DurationMs(), 800);

    EXPECT_TRUE(plan.leftOut.empty());
}

// A recording the range needs that cannot be read ends the readable part: the plan keeps what
// lies on this side of it and says what it leaves out; with nothing readable it fails, naming
// the recording.
TEST(PlanClip, ARecordingThatCannotBeReadEndsTheReadablePart) {
    // `leftOut` counts from the start of the requested range, not from the anchor or the
    // recording. In the first case the range is 1000 to 9000 and "c" supplies its first 3000 ms,
    // so 3000 to 8000 is missing. In the second, -2000 to 0 is missing, which gives 0 to 2000.
    struct Case {
        const char* what;
        std::vector<ClipRecording> recordings;
        size_t anchor;
        int64_t from, to;
        std::vector<ClipSegment> expected;
        std::vector<ClipLeftOut> leftOut;
    };
    const Case cases[] = {
        {"after the anchor",
         {{"c", ""}, {"bad", ""}, {"a", ""}},
         0,
         1000,
         9000,
         {{"c", "", 1000, 4000}},
         {{"bad", 3000, 8000}}},
        {"before the anchor",
         {{"a", ""}, {"bad", ""}, {"b", ""}},
         2,
         -2000,
         1000,
         {{"b", "", 0, 1000}},
         {{"bad", 0, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        folder.recordings = c.recordings;
        ClipPlan plan;
        std::string error;
        ASSERT_TRUE(
            PlanClip(folder.recordings, c.anchor, c.from, c.to, folder.Duration(), &plan, &error))
            << error;
        ASSERT_EQ(plan.segments.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(plan.segments[i].front, c.expected[i].front);
            EXPECT_EQ(plan.segments[i].inMs, c.expected[i].inMs);
            EXPECT_EQ(plan.segments[i].outMs, c.expected[i].outMs);
        }
        ASSERT_EQ(plan.leftOut.size(), c.leftOut.size());
        for (size_t i = 0; i < c.leftOut.size(); ++i) {
            EXPECT_EQ(plan.leftOut[i].recording, c.leftOut[i].recording);
            EXPECT_EQ(plan.leftOut[i].fromMs, c.leftOut[i].fromMs);
            EXPECT_EQ(plan.leftOut[i].toMs, c.leftOut[i].toMs);
        }
        EXPECT_NE(LeftOutSentence(plan.leftOut).find("\"bad\" is damaged"), std::string::npos);
    }

    // Here the anchor itself is unreadable, so there is no readable part to keep, although "a"
    // behind it could be read.
    Folder folder;
    folder.recordings = {{"bad", ""}, {"a", ""}};
    ClipPlan plan;
    std::string error;
    EXPECT_FALSE(PlanClip(folder.recordings, 0, 1000, 9000, folder.Duration(), &plan, &error));
    EXPECT_NE(error.find("\"bad\" cannot be read"), std::string::npos) << error;
    EXPECT_TRUE(plan.segments.empty());
    EXPECT_TRUE(plan.leftOut.empty());
}

TEST(PlanClip, RefusesEmptyAndReversedRanges) {
    Folder folder;
    ClipPlan plan;
    std::string error;
    EXPECT_FALSE(PlanClip(folder.recordings, 0, 2000, 2000, folder.Duration(), &plan, &error));
    EXPECT_FALSE(PlanClip(folder.recordings, 0, 3000, 1000, folder.Duration(), &plan, &error));
    // Ends 7000 ms before the first recording begins, so nothing is left after trimming.
    EXPECT_FALSE(PlanClip(folder.recordings, 0, -9000, -7000, folder.Duration(), &plan, &error));
    // Index 3 is one past the last of the three recordings.
    EXPECT_FALSE(PlanClip(folder.recordings, 3, 0, 1000, folder.Duration(), &plan, &error));
    EXPECT_FALSE(error.empty());
}

// Each mark is a recording index and a time within that recording. Put in order, these run from
// 5000 in "a" to 1500 in "c", with the whole of "b" between them.
TEST(PlanClipBetween, TakesMarksInEitherOrderAcrossRecordings) {
    Folder folder;
    ClipPlan plan;
    std::string error;
    // Out mark set first, in the recording after the in mark's.
    ASSERT_TRUE(
        PlanClipBetween(folder.recordings, {2, 1500}, {0, 5000}, folder.Duration(), &plan, &error))
        << error;
    ASSERT_EQ(plan.segments.size(), 3u);
    EXPECT_EQ(plan.segments.front().inMs, 5000);
    EXPECT_EQ(plan.segments.back().front, "c");
    EXPECT_EQ(plan.segments.back().outMs, 1500);
    EXPECT_EQ(plan.DurationMs(), 1000 + 6000 + 1500);
    // The same moment twice is no range.
    EXPECT_FALSE(
        PlanClipBetween(folder.recordings, {1, 300}, {1, 300}, folder.Duration(), &plan, &error));
}

// The sign must survive a zero whole part, as in "-0.25". Fractions take one to three digits, and
// seconds after a colon stay below 60. "01:02:03.250" is 3600 + 120 + 3.25 seconds, or 3723250 ms.
TEST(ParseClipTime, ReadsSecondsAndClockForms) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"12", 12000},
        {"12.5", 12500},
        {"0.05", 50},
        {"-3", -3000},
        {"-0.25", -250},
        {"1:05", 65000},
        {"01:02:03.250", 3723250},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1:60", std::nullopt},
        {"1.2345", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"5.", std::nullopt},
        {"1::2", std::nullopt},
        {"+5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseClipTime(text), expected) << text;
    }
}

TEST(ExportLayoutNames, RoundTrip) {
    for (ExportLayout layout : {ExportLayout::kFront, ExportLayout::kRear, ExportLayout::kRearInset,
                                ExportLayout::kSideBySide}) {
        EXPECT_EQ(ExportLayoutFromName(ExportLayoutName(layout)), layout);
    }
    // Names are matched with their case.
    EXPECT_FALSE(ExportLayoutFromName("Front"));
}

// An empty rectangle means that the channel is not drawn in that layout.
struct LayoutCase {
    ExportLayout layout;
    PictureSize front;
    PictureSize rear;
    PictureSize output;
    std::optional<PictureRect> frontRect;
    std::optional<PictureRect> rearRect;
};

// Two absent rectangles are equal. Presence is compared first, so `b` is only dereferenced when
// both hold a value.
bool Same(const std::optional<PictureRect>& a, const std::optional<PictureRect>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height));
}

// Side by side scales the rear picture to the front's height: 1280 * 1080 / 720 = 1920 wide,
// making 3840 in total. The inset starts at 1920 * 580 / 832, about 1338, is 1920 * 240 / 832,
// about 554, wide, and keeps the rear's 16:9 shape with a height of 312.
TEST(ComputeFrameLayout, PlacesEachChannel) {
    const LayoutCase cases[] = {
        {ExportLayout::kFront,
         {1920, 1080},
         {1280, 720},
         {1920, 1080},
         PictureRect{0, 0, 1920, 1080},
         std::nullopt},
        {ExportLayout::kRear,
         {1920, 1080},
         {1280, 720},
         {1280, 720},
         std::nullopt,
         PictureRect{0, 0, 1280, 720}},
        // Where the viewer shows it: 580/832 and 321/468 of the front picture, 240/832 wide.
        {ExportLayout::kRearInset,
         {1920, 1080},
         {1280, 720},
         {1920, 1080},
         PictureRect{0, 0, 1920, 1080},
         PictureRect{1338, 740, 554, 312}},
        {ExportLayout::kSideBySide,
         {1920, 1080},
         {1280, 720},
         {3840, 1080},
         PictureRect{0, 0, 1920, 1080},
         PictureRect{1920, 0, 1920, 1080}},
        // 4:2:0 pictures need even sizes.
        {ExportLayout::kFront,
         {321, 181},
         {},
         {322, 182},
         PictureRect{0, 0, 322, 182},
         std::nullopt},
        {ExportLayout::kRearInset, {1920, 1080}, {}, {}, std::nullopt, std::nullopt},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(ExportLayoutName(c.layout));
        const FrameLayout layout = ComputeFrameLayout(c.layout, c.front, c.rear);
        EXPECT_EQ(layout.output.width, c.output.width);
        EXPECT_EQ(layout.output.height, c.output.height);
        EXPECT_TRUE(Same(layout.front, c.frontRect));
        EXPECT_TRUE(Same(layout.rear, c.rearRect));
    }
    // An inset placed past the edge stays inside the picture.
    const FrameLayout corner = ComputeFrameLayout(ExportLayout::kRearInset, {640, 360}, {640, 360},
                                                  InsetPlacement{0.9, 0.9, 0.3, 0.3});
    // The rectangle must exist before its edges are read. They have to meet the picture's edges
    // exactly, with no overhang and no gap.
    ASSERT_TRUE(corner.rear);
    EXPECT_EQ(corner.rear->x + corner.rear->width, 640);
    EXPECT_EQ(corner.rear->y + corner.rear->height, 360);
}

// A damaged recording may declare a picture of any size: the side by side picture stays
// within the integer range (the encoder refuses what it cannot take).
TEST(ComputeFrameLayout, DeclaredSizesOfADamagedRecordingStayInRange) {
    // Scaling a rear picture one pixel high to a height of 65534 would make it 65534 * 65534 =
    // 4294705156 wide, more than a 32-bit int holds. The width has to be limited far enough that
    // adding the front's 65534 still fits.
    const FrameLayout layout =
        ComputeFrameLayout(ExportLayout::kSideBySide, {65534, 65534}, {65534, 1});
    ASSERT_TRUE(layout.rear.has_value());
    EXPECT_GT(layout.rear->width, 65534);
    EXPECT_EQ(layout.output.width, 65534 + layout.rear->width);
    EXPECT_EQ(layout.output.height, 65534);
}

}  // namespace
