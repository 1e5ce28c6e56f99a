#include "controls/trip_timeline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "controls/register_control_kinds.h"
#include "controls_fixture.h"
#include "platform/control_id.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

namespace {

// A day of three trips: 60 s of three recordings (the last an event) with a braking at 40 s,
// 30 s, and a 5 s parking recording.
TimelineModel Day() {
    TimelineModel model;
    model.trips.push_back({60000,
                           {{0, 20000, 0}, {20000, 20000, 0}, {40000, 20000, 1}},
                           {{40000, kMarkerEvent}, {42000, kMarkerBraking}}});
    model.trips.push_back({30000, {{0, 30000, 0}}, {}});
    model.trips.push_back({5000, {{0, 5000, 2}}, {}});
    model.currentTrip = 0;
    model.cursorMs = 30000;
    return model;
}

TEST(TripTimelineDrawerTest, LaysTheDayOutByLengthAndHitsWhatItDraws) {
    CTripTimelineDrawer drawer;
    drawer.SetGap(10);
    const TimelineModel model = Day();
    const auto spans = drawer.TripSpans(model, 400);
    ASSERT_EQ(spans.size(), 3u);
    // 400 less two gaps and three shortest widths (6 each): 362 by length, 60:30:5.
    EXPECT_EQ(spans[0].first, 0);
    EXPECT_NEAR(spans[0].second, 6 + 362 * 60 / 95.0, 1);
    EXPECT_EQ(spans[1].first, spans[0].second + 10);
    EXPECT_EQ(spans[2].second, 400);
    EXPECT_GE(spans[2].second - spans[2].first, 6 + 19 - 1);

    const struct {
        int x;
        bool hit;
        int trip;
        int64_t offsetMs;  // within a pixel's time
    } cases[] = {
        {0, true, 0, 0},
        {spans[0].second - 1, true, 0, 60000},
        {spans[0].second + 4, false, -1, 0},  // in the gap
        {(spans[1].first + spans[1].second - 1) / 2, true, 1, 15000},
        {399, true, 2, 5000},
        {-3, false, -1, 0},
    };
    for (const auto& c : cases) {
        int trip = -1;
        int64_t offset = -1;
        EXPECT_EQ(drawer.HitTest(model, 400, c.x, &trip, &offset), c.hit) << c.x;
        if (c.hit) {
            EXPECT_EQ(trip, c.trip) << c.x;
            EXPECT_NEAR(static_cast<double>(offset), static_cast<double>(c.offsetMs), 260) << c.x;
            // Where a time is drawn is where a click there goes.
            EXPECT_NEAR(drawer.XOf(model, 400, trip, offset), c.x, 1) << c.x;
        }
    }
    // No trips: nothing to lay out or hit.
    int trip = -1;
    int64_t offset = 0;
    EXPECT_TRUE(drawer.TripSpans(TimelineModel{}, 400).empty());
    EXPECT_FALSE(drawer.HitTest(TimelineModel{}, 400, 10, &trip, &offset));
}

// With a cursor picture 9 px wide, the day leaves 5 px at either end: the cursor at the first
// trip's start and at the last one's end is drawn whole, and a click in a margin goes to that
// end of the day.
TEST(TripTimelineDrawerTest, CursorAtTheDaysEndsIsDrawnWhole) {
    CTripTimelineDrawer drawer;
    drawer.SetGap(10);
    CTripTimelineDrawer::Pictures pictures;
    pictures.cursor = QImage(9, 30, QImage::Format_ARGB32);
    pictures.cursor.fill(Qt::white);
    drawer.SetPictures(pictures);
    TimelineModel model = Day();
    const auto spans = drawer.TripSpans(model, 400);
    EXPECT_EQ(drawer.Margin(400), 5);
    EXPECT_EQ(spans.front().first, 5);
    EXPECT_EQ(spans.back().second, 395);
    const QSize size(400, 30);
    for (const int trip : {0, 2}) {
        model.currentTrip = trip;
        model.cursorMs = trip == 0 ? 0 : model.trips[2].durationMs;
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        drawer.Paint(painter, size, model);
        painter.end();
        const int x = drawer.XOf(model, 400, trip, model.cursorMs);
        EXPECT_GE(x - 4, 0);
        EXPECT_LT(x + 4, 400);
        EXPECT_EQ(QColor(image.pixel(x - 4, 1)), QColor(Qt::white)) << trip;
        EXPECT_EQ(QColor(image.pixel(x + 4, 1)), QColor(Qt::white)) << trip;
    }
    const struct {
        int x, trip;
        int64_t offsetMs;
    } margins[] = {{0, 0, 0}, {4, 0, 0}, {399, 2, 5000}};
    for (const auto& c : margins) {
        int trip = -1;
        int64_t offset = -1;
        EXPECT_TRUE(drawer.HitTest(model, 400, c.x, &trip, &offset)) << c.x;
        EXPECT_EQ(trip, c.trip) << c.x;
        EXPECT_EQ(offset, c.offsetMs) << c.x;
    }
}

// A day of more trips than fit at the skin's gap still shows every one of them, in order,
// inside the control, where a click finds it.
TEST(TripTimelineDrawerTest, EveryTripOfABusyDayStaysInsideAndCanBeHit) {
    CTripTimelineDrawer drawer;
    drawer.SetGap(10);
    for (const int trips : {30, 90, 500}) {
        TimelineModel model;
        for (int t = 0; t < trips; ++t) {
            model.trips.push_back({60000, {{0, 60000, 0}}, {}});
        }
        const auto spans = drawer.TripSpans(model, 400);
        ASSERT_EQ(spans.size(), static_cast<size_t>(trips));
        for (int t = 0; t < trips; ++t) {
            const auto [left, right] = spans[static_cast<size_t>(t)];
            EXPECT_GE(left, 0) << trips;
            EXPECT_GT(right, left) << trips << " trips, trip " << t;
            EXPECT_LE(right, 400) << trips;
            if (trips > 400) {
                continue;  // more trips than pixels: they share them
            }
            EXPECT_GE(left, t == 0 ? 0 : spans[static_cast<size_t>(t) - 1].second) << trips;
            int hit = -1;
            int64_t offset = 0;
            EXPECT_TRUE(drawer.HitTest(model, 400, left, &hit, &offset));
            EXPECT_EQ(hit, t) << trips;
        }
    }
}

// A recording measured a little longer than the step to the next keeps the hairline between
// them; an event recording inside a longer one does not cut that one short.
TEST(TripTimelineDrawerTest, HairlinesBetweenRecordingsSurviveMeasuredLengths) {
    CTripTimelineDrawer drawer;
    TimelineModel model;
    model.trips.push_back({60000, {{0, 20300, 0}, {20000, 20000, 0}, {40000, 20000, 0}}, {}});
    model.trips.push_back({60000, {{0, 60000, 0}, {20000, 10000, 1}}, {}});
    model.currentTrip = 0;
    const QSize size(400, 30);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    drawer.Paint(painter, size, model);
    painter.end();
    const int y = drawer.BandRect(size).center().y();
    const QColor normal(0x2D, 0x8C, 0xFF);
    for (const int64_t boundary : {20000, 40000}) {
        const int x = drawer.XOf(model, 400, 0, boundary);
        int hairlines = 0;
        for (int dx = -3; dx <= 3; ++dx) {
            hairlines += QColor(image.pixel(x + dx, y)) != normal ? 1 : 0;
        }
        EXPECT_EQ(hairlines, 1) << "at " << boundary;
    }
    // The second trip (dimmed): after the event, the long recording goes on.
    const QColor after(image.pixel(drawer.XOf(model, 400, 1, 45000), y));
    EXPECT_GT(after.blue(), after.red()) << "the normal colour, dimmed";
}

const char* const kDescription = R"(<skin width="420" height="80" backcolor="#303030">
  <control name="trip_timeline" type="timeline" visible="true" x="10" y="10" width="400"
           height="40" backcolor="#102030" transcolor="" gap="10">
    <segment type="event" src="event.bmp"/>
    <marker type="braking" src="braking.bmp"/>
    <cursor src="cursor.bmp"/>
    <mark type="in" src="markin.bmp"/>
  </control>
  <control name="plain" type="timeline" visible="true" x="10" y="55" width="400" height="20"/>
</skin>)";

class TripTimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSkinControlKinds();
        ASSERT_TRUE(folder_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(folder_.path());
        WriteBmp24(QStringLiteral("event.bmp"), 4, 8, [](int, int) { return 0x00FFFFu; });
        WriteBmp24(QStringLiteral("braking.bmp"), 9, 9,
                   [](int x, int y) { return x >= y && x < 9 - y ? 0x0000FFu : kMagentaRef; });
        WriteBmp24(QStringLiteral("cursor.bmp"), 5, 40,
                   [](int x, int) { return x == 2 ? 0xFFFFFFu : kMagentaRef; });
        WriteBmp24(QStringLiteral("markin.bmp"), 3, 20, [](int, int) { return 0xFF0000u; });
        dialog_ = std::make_unique<CSkinDialog>(CSkinDialog::kSkinTemplateId);
        dialog_->InitDialog();
        ASSERT_TRUE(dialog_->LoadSkinText(QString::fromUtf8(kDescription)));
    }
    void TearDown() override {
        dialog_.reset();
        QDir::setCurrent(previousDir_);
    }
    CTripTimeline* Timeline(const char* name) {
        return qobject_cast<CTripTimeline*>(
            dialog_->FindControl(kSkinTimeline, QString::fromLatin1(name)));
    }

    QTemporaryDir folder_;
    QString previousDir_;
    std::unique_ptr<CSkinDialog> dialog_;
};

TEST_F(TripTimelineTest, SkinElementGivesItsPicturesAndAPressAsksForThatTime) {
    CTripTimeline* timeline = Timeline("trip_timeline");
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(GetDlgCtrlID(timeline) & 0xFF00u, 0xF000u);
    EXPECT_EQ(timeline->Drawer().Gap(), 10);
    const auto& pictures = timeline->Drawer().GetPictures();
    EXPECT_FALSE(pictures.segments[1].isNull());
    EXPECT_TRUE(pictures.segments[0].isNull());
    ASSERT_FALSE(pictures.cursor.isNull());
    EXPECT_EQ(qAlpha(pictures.cursor.pixel(0, 0)), 0) << "magenta is left out";
    EXPECT_EQ(qAlpha(pictures.cursor.pixel(2, 0)), 255);

    timeline->SetModel(Day());
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    const QImage shot = timeline->grab().toImage();
    SaveScreenshot(shot, QStringLiteral("trip_timeline"));
    const CTripTimelineDrawer& drawer = timeline->Drawer();
    const QRect band = drawer.BandRect(timeline->size());
    const TimelineModel& model = timeline->Model();
    // The event segment from its picture, a normal one in the plain colour, the cursor white,
    // the braking marker above the bar.
    const int eventX = drawer.XOf(model, 400, 0, 50000);
    EXPECT_EQ(QColor(shot.pixel(eventX, band.center().y())), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(QColor(shot.pixel(drawer.XOf(model, 400, 0, 10000), band.center().y())),
              QColor(0x2D, 0x8C, 0xFF));
    EXPECT_EQ(QColor(shot.pixel(drawer.XOf(model, 400, 0, 30000), 1)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(drawer.XOf(model, 400, 0, 42000), band.top() - 8)),
              QColor(0xFF, 0x00, 0x00));
    // Other trips of the day are dimmed: the parking trip's green is darker than its colour.
    const QColor parked(shot.pixel(398, band.center().y()));
    EXPECT_LT(parked.green(), 0xC8);
    EXPECT_GT(parked.green(), parked.red());

    QSignalSpy asked(timeline, &CTripTimeline::SeekRequested);
    const int x = drawer.XOf(model, 400, 1, 15000);
    QTest::mousePress(timeline, Qt::LeftButton, {}, QPoint(x, 20));
    QTest::mouseMove(timeline, QPoint(drawer.XOf(model, 400, 1, 20000), 20));
    ASSERT_GE(asked.count(), 1);
    EXPECT_EQ(asked.first().at(0).toInt(), 1);
    EXPECT_NEAR(asked.first().at(1).toLongLong(), 15000, 200);

    // Moving the cursor repaints only around it.
    timeline->SetCursor(31000);
    EXPECT_EQ(timeline->Model().cursorMs, 31000);

    // Without any picture the timeline draws everything in plain colours.
    CTripTimeline* plain = Timeline("plain");
    ASSERT_NE(plain, nullptr);
    plain->SetModel(Day());
    const QImage bare = plain->grab().toImage();
    const QRect plainBand = plain->Drawer().BandRect(plain->size());
    EXPECT_EQ(QColor(bare.pixel(plain->Drawer().XOf(plain->Model(), 400, 0, 50000),
                                plainBand.center().y())),
              QColor(0xFF, 0xD2, 0x3F));
}

TEST_F(TripTimelineTest, MarksAreDrawnOnTheirTripsWithTheSkinsPictureOrTheProgramsBracket) {
    CTripTimeline* timeline = Timeline("trip_timeline");
    ASSERT_NE(timeline, nullptr);
    timeline->SetModel(Day());
    // In at 10 s of the playing trip, out at 20 s of the second; one on no trip is left out.
    timeline->SetMarks({{0, 10000, ClipMarkKind::kIn},
                        {1, 20000, ClipMarkKind::kOut},
                        {7, 0, ClipMarkKind::kOut}});
    // The model is replaced as trips change; the marks stay until they are set again.
    timeline->SetModel(Day());
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    const QImage shot = timeline->grab().toImage();
    SaveScreenshot(shot, QStringLiteral("trip_timeline_marks"));
    const CTripTimelineDrawer& drawer = timeline->Drawer();
    const TimelineModel& model = timeline->Model();
    const QRect band = drawer.BandRect(timeline->size());
    // The skin's in picture (blue), the program's bracket for the out mark.
    const int in = drawer.XOf(model, 400, 0, 10000);
    EXPECT_EQ(QColor(shot.pixel(in, band.center().y())), QColor(0x00, 0x00, 0xFF));
    const int out = drawer.XOf(model, 400, 1, 20000);
    const QColor outColour = CClipMarkLook::DefaultColour(ClipMarkKind::kOut);
    EXPECT_EQ(QColor(shot.pixel(out, band.center().y())), outColour);
    EXPECT_EQ(QColor(shot.pixel(out - 3, band.top())), outColour) << "the bracket opens left";
    EXPECT_NE(QColor(shot.pixel(out + 2, band.top())), outColour);
    int outColumns = 0;
    for (int x = 0; x < shot.width(); ++x) {
        outColumns += QColor(shot.pixel(x, band.center().y())) == outColour ? 1 : 0;
    }
    EXPECT_EQ(outColumns, 2) << "one mark's line, none for the mark on no trip";

    timeline->SetMarks({});
    const QImage cleared = timeline->grab().toImage();
    EXPECT_NE(QColor(cleared.pixel(out, band.center().y())), outColour);
}

}  // namespace
