/*
 * Drives a progress bar that draws its own text, through window messages and direct setters, and
 * checks the text, the bar width and the painted pixels. The fixture puts the bar in a shown
 * window with strongly contrasting colours, so a test can tell from a grabbed picture which part
 * of the text lies over the bar. Positions are set first, then text, width or pixels are read
 * back.
 */
#include "controls/text_progress_ctrl.h"

#include <gtest/gtest.h>

#include <QTest>

#include "controls_fixture.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"

namespace {

class TextProgressCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.resize(240, 60);
        bar_ = new CTextProgressCtrl(&owner_);  // owned by owner_
        bar_->setGeometry(10, 15, 220, 24);
        // Colours hold blue in the high byte and red in the low one, so 0x00FFFF is yellow, seen
        // as (255, 255, 0) in the grab.
        bar_->barColour = 0xFF0000;      // blue bar
        bar_->backColour = 0xFFFFFF;     // white background
        bar_->textColour = 0x000000;     // black text over the background
        bar_->textBarColour = 0x00FFFF;  // yellow text over the bar
        bar_->SetText(QStringLiteral("Formatting "));
        owner_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
    }

    // Counts text pixels of the two text colours in the picture of the bar.
    std::pair<int, int> TextPixels() {
        QImage shot = bar_->grab().toImage();
        int black = 0, yellow = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                QColor c = shot.pixelColor(x, y);
                // Exact matches leave blended glyph edges out, and neither the bar nor the
                // background has these colours, so a hit comes from text.
                black += c == QColor(0, 0, 0);
                yellow += c == QColor(255, 255, 0);
            }
        }
        return {black, yellow};
    }

    QWidget owner_;
    CTextProgressCtrl* bar_ = nullptr;
};

TEST_F(TextProgressCtrlTest, MessagesSetRangeAndPositionClampedAndReturnPreviousValues) {
    // The upper limit sits in the high word, the lower in the low word; the answer is the range
    // before, 0 to 100.
    EXPECT_EQ(SendMessage(bar_, PBM_SETRANGE, 0, (200 << 16) | 0), (100 << 16) | 0);
    EXPECT_EQ(SendMessage(bar_, PBM_SETPOS, 50), 0);
    EXPECT_EQ(bar_->BarText(), QStringLiteral("Formatting 25%"));
    EXPECT_EQ(SendMessage(bar_, PBM_SETPOS, 900), 50);
    EXPECT_EQ(bar_->Pos(), 200);
    // The unsigned parameter must be read back as signed: -5 then clamps to 0 instead of 200.
    EXPECT_EQ(SendMessage(bar_, PBM_SETPOS, static_cast<WPARAM>(-5)), 200);
    EXPECT_EQ(bar_->Pos(), 0);
    EXPECT_EQ(SendMessage(bar_, PBM_SHOWPERCENT, 0), 1);
    EXPECT_EQ(bar_->BarText(), QStringLiteral("Formatting "));
    EXPECT_EQ(SendMessage(bar_, PBM_SHOWPERCENT, 1), 0);
}

TEST_F(TextProgressCtrlTest, PercentageRoundsHalfUp) {
    bar_->SetRange(0, 200);
    // Of 200 steps, position 1 is 0.5% and gives 1%, 3 is 1.5% and gives 2%, 199 is 99.5% and
    // gives 100%.
    const std::pair<int, const char*> cases[] = {
        {0, "0%"}, {1, "1%"}, {3, "2%"}, {199, "100%"}, {200, "100%"}};
    for (const auto& [pos, percent] : cases) {
        bar_->SetPos(pos);
        EXPECT_TRUE(bar_->BarText().endsWith(QString::fromLatin1(percent))) << pos;
    }
}

TEST_F(TextProgressCtrlTest, TextLiesOverTheBackgroundAtZeroAndOverTheBarAtFull) {
    bar_->SetPos(0);
    auto [black0, yellow0] = TextPixels();
    EXPECT_GT(black0, 0);
    EXPECT_EQ(yellow0, 0);
    EXPECT_EQ(bar_->BarWidth(), 0);

    bar_->SetPos(100);
    auto [black100, yellow100] = TextPixels();
    EXPECT_EQ(black100, 0);
    EXPECT_GT(yellow100, 0);
    // The full bar is the control's 220 px less 4.
    EXPECT_EQ(bar_->BarWidth(), 216);

    bar_->SetPos(50);
    auto [black50, yellow50] = TextPixels();
    EXPECT_GT(black50, 0);
    EXPECT_GT(yellow50, 0);
    SaveScreenshot(owner_.grab().toImage(), QStringLiteral("text_progress_half"));
}

TEST_F(TextProgressCtrlTest, AnEmptyRangePaintsNothing) {
    // With both limits equal there is no length to take a share of, so the bar stays at width 0.
    bar_->SetRange(5, 5);
    bar_->SetPos(5);
    auto [black, yellow] = TextPixels();
    EXPECT_EQ(yellow, 0);
    EXPECT_EQ(bar_->BarWidth(), 0);
}

}  // namespace
