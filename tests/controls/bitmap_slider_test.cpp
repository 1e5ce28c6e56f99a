/*
 * Tests the slider in two layers: first SliderTrack alone, which turns positions into pixels and
 * mouse input into reports, then the CBitmapSlider widget that draws pictures and posts messages
 * to its owner. The widget tests share a fixture that writes small pictures to a temporary folder
 * and makes a slider whose parent records each posted message. Its sizes are chosen for easy sums:
 * a channel 110 wide and a thumb 10 wide leave 100 pixels of travel, so with the range 0 to 100
 * the thumb's centre lies at the position plus 5. Mouse tests send events, then compare the
 * recorded messages; drawing tests grab the widget and look at single pixels.
 */
#include "controls/bitmap_slider.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <limits>

#include "controls/slider_track.h"
#include "controls_fixture.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"

namespace {

using Report = SliderTrack::Report;
using Messages = SliderTrack::Messages;

// Margins stay at their defaults here; tests that need others set them afterwards.
SliderTrack Track(int width, int thumb, int min, int max) {
    SliderTrack track;
    track.SetGeometry(width, thumb);
    track.SetMin(min);
    track.SetMax(max);
    return track;
}

TEST(SliderTrackTest, PixelMappingTruncatesAndInvertsOnTheTrack) {
    struct Case {
        int width, thumb, left, right, min, max, value, pixel;
    };
    // The pixels follow from left + thumb / 2 + (value - min) * travel / (max - min), where travel
    // is width - left - right - thumb. For the sixth case travel is 110 - 10 - 0 - 10 = 90, and 10
    // + 5 + 10 * 90 / 20 = 60. Negative margins lengthen the travel: the fifth case has 110, so
    // 2500 of 5000 lands at -5 + 5 + 55 = 55. In the last case half of the odd thumb, 5.5, counts
    // as 5.
    const Case cases[] = {
        {110, 10, 0, 0, 0, 100, 0, 5},        {110, 10, 0, 0, 0, 100, 100, 105},
        {110, 10, 0, 0, 0, 100, 37, 42},      {210, 10, 0, 0, 0, 100, 33, 71},
        {110, 10, -5, -5, 0, 5000, 2500, 55}, {110, 10, 10, 0, 1, 21, 11, 60},
        {111, 11, 0, 0, 0, 510, 255, 55},
    };
    for (const Case& c : cases) {
        SliderTrack track = Track(c.width, c.thumb, c.min, c.max);
        track.SetMargins(c.left, 0, c.right, 0);
        EXPECT_EQ(track.PosToPixel(c.value), c.pixel) << c.width << " " << c.value;
        // The way back is checked with the same numbers, so each case must use a value that
        // survives the round trip exactly.
        EXPECT_EQ(track.PixelToPos(c.pixel), c.value) << c.width << " " << c.value;
    }
}

TEST(SliderTrackTest, RangeModeKeepsTheThumbsApartEvenOutsideTheRange) {
    SliderTrack track = Track(110, 10, 0, 100);
    track.SetRangeMode(true);  // the second thumb starts at 0
    track.SetPos(50);
    // The distance of 1000 between the thumbs wins over the range: 50 is raised to 0 + 1000,
    // although the maximum is 100.
    EXPECT_EQ(track.Pos(), 1000);
    track.SetPos(-7);
    EXPECT_EQ(track.Pos(), 1000);

    SliderTrack wide = Track(110, 10, 0, 5000);
    wide.SetRangeMode(true);
    wide.SetPos(1500);
    wide.SetSecondPos(900);
    // The second thumb is the one that yields when it is set: 900 is cut to 1500 - 1000.
    EXPECT_EQ(wide.SecondPos(), 500);
    SliderTrack low = Track(110, 10, 0, 5000);
    // Set before range mode is on, because afterwards 300 would be raised to 1000, as in the first
    // case.
    low.SetPos(300);
    low.SetRangeMode(true);
    low.SetSecondPos(0);
    EXPECT_EQ(low.SecondPos(), -700);  // lowered below min on purpose
}

TEST(SliderTrackTest, SetRangeDoesNotMoveThePosition) {
    SliderTrack track = Track(110, 10, 0, 100);
    track.SetPos(80);
    track.SetMax(50);
    // Narrowing the range leaves the stored 80 alone; only the next SetPos clamps to the new
    // maximum.
    EXPECT_EQ(track.Pos(), 80);
    track.SetPos(80);
    EXPECT_EQ(track.Pos(), 50);
}

TEST(SliderTrackTest, EmptyRangeReportsTheMinimum) {
    SliderTrack track = Track(110, 10, 0, 0);
    // With min equal to max there is no span to divide by, so a press anywhere gives the minimum,
    // and press and release are still reported.
    EXPECT_EQ(track.Press(70), (Messages{{Report::kMoving, 0}}));
    EXPECT_EQ(track.Release(), (Messages{{Report::kMoved, 0}}));
    // Width and thumb are equal, so the travel is 0 and the pixel cannot be scaled back to a
    // position.
    SliderTrack flat = Track(10, 10, 0, 100);  // a track of no length
    EXPECT_EQ(flat.PixelToPos(5), 0);
}

TEST(SliderTrackTest, APositionOutsideTheRangeMapsWithoutOverflow) {
    // The play slider after the display reset: range 0..0, the last position still set. Far
    // outside a range the thumb is far off the track, on the right side.
    struct Case {
        int min, max, value, lowest, highest;
    };
    // A quarter of the largest int serves as a bound that is clearly far off the track without
    // fixing an exact pixel.
    const int far = std::numeric_limits<int>::max() / 4;
    // Thumb 16 with margins 5 and -5 gives a start of 5 + 8 = 13, where an empty range puts every
    // value, and a travel of 94. 30000000 * 94 is 2820000000, more than a 32-bit int holds. The 8
    // kept free at either limit is half the thumb, so the edges around such a centre still fit an
    // int.
    const Case cases[] = {
        {0, 0, 5000, 13, 13},
        {0, 0, -5000, 13, 13},
        {0, 1, 30000000, far, std::numeric_limits<int>::max() - 8},
        {0, 1, -30000000, std::numeric_limits<int>::min() + 8, -far},
    };
    for (const Case& c : cases) {
        SliderTrack track = Track(110, 16, c.min, c.max);
        track.SetMargins(5, 0, -5, 0);
        const int pixel = track.PosToPixel(c.value);
        EXPECT_GE(pixel, c.lowest) << c.max << " " << c.value;
        EXPECT_LE(pixel, c.highest) << c.max << " " << c.value;
    }
}

class BitmapSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Colours are written as 0xBBGGRR, so 0xFF0000 is blue and 0x0000FF is red.
        ASSERT_TRUE(dir_.isValid());
        // Channel: blue line on magenta; active: green line; thumb: a red block with
        // transparent corners.
        WriteBmp24(Path("channel.bmp"), 110, 10,
                   [](int, int y) { return y >= 4 && y <= 5 ? 0xFF0000u : kMagentaRef; });
        WriteBmp24(Path("active.bmp"), 110, 10,
                   [](int, int y) { return y >= 4 && y <= 5 ? 0x00FF00u : kMagentaRef; });
        WriteBmp24(Path("thumb.bmp"), 10, 10, [](int x, int y) {
            // Picks a square of 2 by 2 pixels in each corner of the thumb.
            bool corner = (x < 2 || x > 7) && (y < 2 || y > 7);
            return corner ? kMagentaRef : 0x0000FFu;
        });
        owner_.resize(160, 60);
        slider_ = new CBitmapSlider(&owner_);  // owned by owner_
        SetDlgCtrlID(slider_, 0xE800);
        // The size given here does not last: loading the channel picture makes the slider 110 by
        // 10.
        slider_->setGeometry(20, 20, 50, 30);
        ASSERT_TRUE(slider_->SetChannelPictures(Path("channel.bmp"), Path("active.bmp"), true,
                                                kMagentaRef));
        ASSERT_TRUE(slider_->SetThumbPicture(Path("thumb.bmp"), true, kMagentaRef));
        slider_->SetFocusRectangle(false);
        owner_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // (message, position) of everything posted to the owner so far.
    std::vector<std::pair<UINT, int>> Posted() {
        // The messages are posted, not sent, so they reach the recorder only when events are
        // processed.
        ProcessEvents();
        std::vector<std::pair<UINT, int>> out;
        for (const auto& e : owner_.entries) {
            EXPECT_EQ(e.wParam, 0xE800u);
            out.emplace_back(e.message, static_cast<int>(e.lParam));
        }
        // Cleared so that the next call returns only what came after this one.
        owner_.entries.clear();
        return out;
    }

    QTemporaryDir dir_;
    MessageRecorder owner_;
    CBitmapSlider* slider_ = nullptr;
};

TEST_F(BitmapSliderTest, ChannelPictureSetsTheSizeAndAFailingActivePictureDropsTheChannel) {
    EXPECT_EQ(slider_->size(), QSize(110, 10));
    EXPECT_TRUE(slider_->HasActiveChannel());
    // The channel picture itself is fine, but the pair is taken or refused as a whole, and a
    // refusal also drops the pictures loaded before.
    EXPECT_FALSE(slider_->SetChannelPictures(Path("channel.bmp"), Path("gone.bmp"), true));
    EXPECT_FALSE(slider_->ChannelLoaded());
    // A thumb that cannot be loaded behaves differently: the old one stays in use.
    EXPECT_FALSE(slider_->SetThumbPicture(Path("gone.bmp"), true));
    EXPECT_TRUE(slider_->ThumbLoaded());
    // Empty names count as a request for no pictures, not as a failure.
    EXPECT_TRUE(slider_->SetChannelPictures(QString(), QString(), false));
}

TEST_F(BitmapSliderTest, PressOnTheThumbGrabsItWithoutMovingAndReleaseReportsThePosition) {
    slider_->SetPos(40);  // centre at x = 45
    // Position 40 puts the centre at 45, so 48 is on the thumb, 3 to the right of its centre.
    // Moving to 58 later gives centre 55 and position 50.
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(48, 5));
    EXPECT_TRUE(Posted().empty());
    QTest::mouseMove(slider_, QPoint(58, 5));  // the thumb keeps its offset of 3
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, int>>{{WM_SLIDER_MOVING, 50}}));
    QTest::mouseMove(slider_, QPoint(58, 7));  // same pixel: nothing new
    EXPECT_TRUE(Posted().empty());
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(58, 7));
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, int>>{{WM_SLIDER_MOVED, 50}}));
    EXPECT_EQ(slider_->GetPos(), 50);
}

TEST_F(BitmapSliderTest, PressAwayFromTheThumbJumpsAndDragClampsToBothEnds) {
    // The thumb is at 0 with its centre at 5, so 80 is well off it. The jump centres the thumb
    // under the pointer, giving 80 - 5 = 75.
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(80, 5));
    QTest::mouseMove(slider_, QPoint(300, 5));
    QTest::mouseMove(slider_, QPoint(-300, 5));
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(-300, 5));
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, int>>{{WM_SLIDER_MOVING, 75},
                                                           {WM_SLIDER_MOVING, 100},
                                                           {WM_SLIDER_MOVING, 0},
                                                           {WM_SLIDER_MOVED, 0}}));
    // Moves without a press do nothing.
    QTest::mouseMove(slider_, QPoint(50, 5));
    EXPECT_TRUE(Posted().empty());
}

TEST_F(BitmapSliderTest, RangeModeMovesOnlyTheGrabbedThumb) {
    slider_->SetRangeMode(true);
    // Takes the travel to 110 + 5 + 5 - 10 = 110 pixels starting at 0, so 4000 of 5000 lies at 88
    // and 1000 at 22.
    slider_->SetMargins(-5, 0, -5, 0);
    slider_->SetRange(0, 5000);
    // The first thumb is set before the second, which would otherwise be held 1000 below a first
    // thumb that is not yet at 4000.
    slider_->SetPos(4000);        // centre at 88
    slider_->SetSecondPos(1000);  // centre at 22
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(55, 5));
    QTest::mouseMove(slider_, QPoint(60, 5));
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_TRUE(Posted().empty());

    // The press on 55 above lay between the thumbs and took neither, as a press beside them causes
    // no jump in range mode. This one takes the second thumb; pixel 44 is 44 * 5000 / 110 = 2000.
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(22, 5));
    QTest::mouseMove(slider_, QPoint(44, 5));
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(44, 5));
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, int>>{{WM_SLIDER_MOVING, 2000},
                                                           {WM_SLIDER_MOVED, 2000}}));
    EXPECT_EQ(slider_->GetSecondPos(), 2000);
    EXPECT_EQ(slider_->GetPos(), 4000);

    // The second thumb cannot come closer than 1000 to the first.
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(44, 5));
    // Pixel 100 alone would mean about 4545; the first thumb at 4000 limits it to 3000.
    QTest::mouseMove(slider_, QPoint(100, 5));
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, int>>{{WM_SLIDER_MOVING, 3000},
                                                           {WM_SLIDER_MOVED, 3000}}));
}

TEST_F(BitmapSliderTest, KeysStayWithTheSliderExceptTab) {
    // A plain QWidget ignores such keys and they travel on to the parent, where a dialog would
    // take Return or Escape as a button. An accepted event shows that the slider kept it.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(slider_, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(slider_, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(slider_->GetPos(), 0);
}

TEST_F(BitmapSliderTest, TransparentPicturesShowTheParentAndLeaveNoTraceOfTheOldThumb) {
    class Striped : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(rect(), QColor(230, 230, 230));
            // Dark and light bands of three rows each, so a transparent pixel can be told from a
            // flat fill.
            for (int y = 0; y < height(); y += 6) {
                p.fillRect(0, y, width(), 3, QColor(60, 60, 60));
            }
        }
    } window;
    window.resize(150, 40);
    auto* slider = new CBitmapSlider(&window);
    slider->move(20, 15);
    ASSERT_TRUE(slider->SetChannelPictures(Path("channel.bmp"), Path("active.bmp"), true));
    ASSERT_TRUE(slider->SetThumbPicture(Path("thumb.bmp"), true));
    slider->SetFocusRectangle(false);
    slider->SetPos(10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the thumb really be painted at position 10 first; otherwise there would be no old thumb
    // whose traces could show.
    ProcessEvents();
    slider->SetPos(70);
    ProcessEvents();
    QImage shot = window.grab().toImage();
    SaveScreenshot(shot, QStringLiteral("bitmap_slider_transparent"));
    const int ox = 20, oy = 15;
    // Before the thumb (centre 75) the active line, after it the normal line.
    EXPECT_EQ(shot.pixelColor(ox + 30, oy + 4), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(ox + 95, oy + 4), QColor(0, 0, 255));
    // The old thumb's place (centre 15) shows the line, the new one the thumb.
    EXPECT_EQ(shot.pixelColor(ox + 15, oy + 5), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(ox + 75, oy + 5), QColor(255, 0, 0));
    // Transparent pixels (channel above the line, thumb corners) show the stripes.
    EXPECT_EQ(shot.pixelColor(ox + 30, oy + 1), shot.pixelColor(5, oy + 1));
    EXPECT_EQ(shot.pixelColor(ox + 70, oy + 0), shot.pixelColor(5, oy + 0));
}

TEST_F(BitmapSliderTest, EmptyRangeHidesTheThumb) {
    slider_->SetRange(0, 0, true);
    ProcessEvents();
    QImage shot = slider_->grab().toImage();
    // Row 5 runs through the middle of the thumb, so a drawn thumb would show red somewhere along
    // it.
    for (int x = 0; x < shot.width(); ++x) {
        ASSERT_NE(shot.pixelColor(x, 5), QColor(255, 0, 0)) << x;
    }
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(60, 5));
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(60, 5));
    auto posted = Posted();
    ASSERT_FALSE(posted.empty());
    // Only the last message is fixed: whatever moves are reported before it, the release must give
    // 0.
    EXPECT_EQ(posted.back(), (std::pair<UINT, int>{WM_SLIDER_MOVED, 0}));
}

TEST_F(BitmapSliderTest, MarksAreDrawnWhereTheyLieOnTheRangeUnderTheThumb) {
    slider_->SetPos(50);
    // One mark for each situation: two in plain view, one past the maximum of 100 and one exactly
    // where the thumb stands.
    slider_->SetMarks({{20, ClipMarkKind::kIn},
                       {80, ClipMarkKind::kOut},
                       {150, ClipMarkKind::kIn},
                       {50, ClipMarkKind::kOut}});
    ProcessEvents();
    // Lists, from left to right, each column that holds at least one pixel of exactly this colour.
    // The break keeps a column from being listed twice.
    const auto columnsOf = [](const QImage& shot, const QColor& colour) {
        std::vector<int> columns;
        for (int x = 0; x < shot.width(); ++x) {
            for (int y = 0; y < shot.height(); ++y) {
                if (shot.pixelColor(x, y) == colour) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    const QColor in = CClipMarkLook::DefaultColour(ClipMarkKind::kIn);
    const QColor out = CClipMarkLook::DefaultColour(ClipMarkKind::kOut);
    const SliderTrack& track = slider_->Track();
    QImage shot = slider_->grab().toImage();
    // The in mark at 20 only (150 lies past the range), over the track's whole height.
    const std::vector<int> inColumns = columnsOf(shot, in);
    ASSERT_FALSE(inColumns.empty());
    EXPECT_LE(inColumns.front(), track.PosToPixel(20));
    EXPECT_GE(inColumns.back(), track.PosToPixel(20));
    // A spread under 6 pixels leaves room for a single mark only, so the one at 150 was not drawn
    // at the end of the track either.
    EXPECT_LT(inColumns.back() - inColumns.front(), 6);
    EXPECT_EQ(shot.pixelColor(track.PosToPixel(20), 0), in);
    // Rows 0 and 9 are the first and last of the slider's 10.
    EXPECT_EQ(shot.pixelColor(track.PosToPixel(20), 9), in);
    // The out mark at 80; the one at the thumb's place is under the thumb.
    const std::vector<int> outColumns = columnsOf(shot, out);
    ASSERT_FALSE(outColumns.empty());
    EXPECT_LE(outColumns.front(), track.PosToPixel(80));
    EXPECT_GE(outColumns.back(), track.PosToPixel(80));
    EXPECT_EQ(shot.pixelColor(track.PosToPixel(50), 5), QColor(255, 0, 0));

    // Nothing to mark on an empty range.
    slider_->SetRange(0, 0, true);
    ProcessEvents();
    shot = slider_->grab().toImage();
    // The marks are still set; the empty range alone keeps them from being drawn.
    EXPECT_TRUE(columnsOf(shot, in).empty());
    EXPECT_TRUE(columnsOf(shot, out).empty());
}

}  // namespace
