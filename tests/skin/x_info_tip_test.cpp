/*
 * Checks the tick-driven timing of a tooltip on its own, then the balloon widget that shows it.
 * The timing tests feed cursor points to Tick and compare the phases it returns. The widget tests
 * move the real cursor over labels, relay the move, and mostly call the timer handler by hand, so
 * that the tick count rather than the clock decides what is visible.
 */
#include "skin/x_info_tip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "skin/info_tip_phases.h"

namespace {

void ProcessEvents() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

// The balloon as it is and four times enlarged (pixels kept sharp), in the build tree for a
// person to look at.
void SaveScreenshot(const QImage& image, const QString& name) {
    QDir dir(QStringLiteral(TARK_SKIN_SHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    image.save(dir.filePath(name + QStringLiteral(".png")));
    image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(dir.filePath(name + QStringLiteral("_x4.png")));
}

TEST(InfoTipPhasesTest, ShowsAfterTheRestDelayHidesLaterAndStaysHidden) {
    InfoTipPhases phases;
    QPoint rest(40, 40);
    EXPECT_EQ(phases.Tick(rest), InfoTipPhases::kMoving);  // not armed
    // The first tick after Arm must still report a move, although the same point was passed in
    // just before; a tick made while disarmed must not count as rest.
    phases.Arm();
    std::vector<InfoTipPhases::Phase> seen;
    seen.reserve(22);
    for (int i = 0; i < 22; ++i) {
        seen.push_back(phases.Tick(rest));
    }
    // Tick 1 sees the cursor move, five ticks wait, the seventh shows the tip for eleven
    // ticks, then it hides.
    using P = InfoTipPhases;
    std::vector<InfoTipPhases::Phase> expected = {P::kMoving};
    for (int i = 0; i < 5; ++i) {
        expected.push_back(P::kWaiting);
    }
    for (int i = 0; i < 11; ++i) {
        expected.push_back(P::kShown);
    }
    expected.push_back(P::kHide);
    for (int i = 0; i < 4; ++i) {
        expected.push_back(P::kMoving);  // disarmed: nothing until the cursor moves again
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(phases.Armed());
}

// A longer hide delay keeps the tip up that many ticks (and one), the show delay unchanged;
// a text that is no usable number of ticks gives the usual delay.
TEST(InfoTipPhasesTest, AHideDelayKeepsTheTipUpThatLong) {
    for (const int delay : {1, 10, 40}) {
        InfoTipPhases phases;
        phases.SetHideDelayTicks(delay);
        phases.Arm();
        int shown = 0;
        int waited = 0;
        InfoTipPhases::Phase phase = InfoTipPhases::kMoving;
        // The bound of 100 ends the loop if the hide never comes; the longest case needs 1 + 5 +
        // 41 + 1 = 48 ticks.
        for (int i = 0; i < 100 && phase != InfoTipPhases::kHide; ++i) {
            phase = phases.Tick(QPoint(5, 5));
            shown += phase == InfoTipPhases::kShown;
            waited += phase == InfoTipPhases::kWaiting;
        }
        EXPECT_EQ(phase, InfoTipPhases::kHide) << delay;
        EXPECT_EQ(shown, delay + 1) << delay;
        EXPECT_EQ(waited, 5) << delay;
    }
    struct Case {
        const char* text;
        int ticks;
    };
    // Whole numbers from 1 to 600 are taken and spaces around them ignored, while 0, 601, a
    // negative number, a fraction or a word gives 10.
    const Case cases[] = {{"40", 40}, {" 60 ", 60}, {"1", 1},    {"600", 600}, {"0", 10},
                          {"-5", 10}, {"601", 10},  {"4.5", 10}, {"long", 10}, {"", 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(InfoTipPhases::HideDelayFromText(QString::fromLatin1(c.text)), c.ticks)
            << '"' << c.text << '"';
    }
    InfoTipPhases phases;
    phases.SetHideDelayTicks(0);
    EXPECT_EQ(phases.HideDelayTicks(), InfoTipPhases::kHideDelayTicks) << "out of range: kept";
}

TEST(InfoTipPhasesTest, AMoveWhileWaitingStartsTheDelayAgain) {
    InfoTipPhases phases;
    phases.Arm();
    phases.Tick(QPoint(1, 1));
    for (int i = 0; i < 5; ++i) {
        phases.Tick(QPoint(1, 1));
    }
    // Six ticks have passed at (1, 1), so a seventh there would show the tip; one pixel of
    // movement sends the count back to 0 instead.
    EXPECT_EQ(phases.Tick(QPoint(2, 1)), InfoTipPhases::kMoving);
    EXPECT_EQ(phases.TickCount(), 0);
    EXPECT_EQ(phases.Tick(QPoint(2, 1)), InfoTipPhases::kWaiting);
}

// left_ spans x 10 to 69 and right_ 70 to 129, so they touch, while plain_ gets no tip text. SetUp
// does not call Create, so tests advance the tip with Ticks.
class XInfoTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.resize(200, 120);
        left_ = new QLabel(QStringLiteral("left"), &owner_);
        left_->setGeometry(10, 60, 60, 30);
        right_ = new QLabel(QStringLiteral("right"), &owner_);
        right_->setGeometry(70, 60, 60, 30);
        plain_ = new QLabel(QStringLiteral("plain"), &owner_);
        plain_->setGeometry(140, 60, 50, 30);
        tip_ = new CXInfoTip(&owner_);  // owned by owner_
        // The string holds a backslash followed by n, not a line break; CurrentText is later
        // expected to return a real one.
        tip_->AddTool(left_, QStringLiteral("Open a folder\\nof recordings"));
        tip_->AddTool(right_, QStringLiteral("Play"));
        owner_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
    }

    // Puts the cursor on a point of the owner and relays the move, as the window does.
    void MoveTo(QPoint local) {
        // The cursor must be in place before the relay, since RelayMouseMove is given no position.
        QCursor::setPos(owner_.mapToGlobal(local));
        ProcessEvents();
        tip_->RelayMouseMove(false);
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            tip_->OnTimerTick();
        }
    }

    QWidget owner_;
    QLabel* left_ = nullptr;
    QLabel* right_ = nullptr;
    QLabel* plain_ = nullptr;
    CXInfoTip* tip_ = nullptr;
};

TEST_F(XInfoTipTest, RestingOnAToolShowsItsTextUnderTheCursorThenHides) {
    MoveTo(QPoint(30, 70));
    EXPECT_EQ(tip_->CurrentText(), QStringLiteral("Open a folder\nof recordings"));
    Ticks(6);
    EXPECT_FALSE(tip_->isVisible());
    Ticks(1);
    ASSERT_TRUE(tip_->isVisible());
    QSize size = tip_->BalloonSize();
    QPoint cursor = QCursor::pos();
    // The cursor sits 12 pixels in from the right edge and 10 up from the bottom: a 100 by 60
    // balloon with the cursor at (300, 200) goes to (212, 150).
    EXPECT_EQ(tip_->pos(), QPoint(cursor.x() - size.width() + 12, cursor.y() - size.height() + 10));
    // The pointer's tip touches the cursor: the shape reaches (w - 12, h + 15) of the window.
    EXPECT_TRUE(tip_->BalloonShape().contains(QPoint(size.width() - 13, size.height() - 11)));
    EXPECT_FALSE(tip_->BalloonShape().contains(QPoint(1, size.height() - 2)));
    // A grab ignores the window's shape; cut it out as the screen does.
    QImage shot = tip_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = tip_->BalloonShape();
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (!shape.contains(QPoint(x, y))) {
                shot.setPixelColor(x, y, Qt::transparent);
            }
        }
    }
    SaveScreenshot(shot, QStringLiteral("x_info_tip_balloon"));
    // Tick 7 was the first of eleven shown, so ten more keep the tip up and the eleventh here
    // hides it.
    Ticks(11);
    EXPECT_FALSE(tip_->isVisible());
    Ticks(20);
    EXPECT_FALSE(tip_->isVisible());
}

TEST_F(XInfoTipTest, TwoLinesMakeTheBalloonTallerThanOne) {
    MoveTo(QPoint(30, 70));
    QSize two = tip_->BalloonSize();
    MoveTo(QPoint(90, 70));
    QSize one = tip_->BalloonSize();
    EXPECT_GT(two.height(), one.height());
}

TEST_F(XInfoTipTest, MovingToTheNeighbourHidesAtOnceAndShowsItsTextAfterTheDelay) {
    MoveTo(QPoint(30, 70));
    Ticks(8);
    ASSERT_TRUE(tip_->isVisible());
    MoveTo(QPoint(90, 70));
    // No tick runs between the move and this check, so the relay itself has to hide the tip.
    EXPECT_FALSE(tip_->isVisible());
    EXPECT_EQ(tip_->CurrentText(), QStringLiteral("Play"));
    Ticks(6);
    EXPECT_FALSE(tip_->isVisible());
    Ticks(1);
    EXPECT_TRUE(tip_->isVisible());
}

TEST_F(XInfoTipTest, PressesControlsWithoutToolsAndHiddenToolsShowNothing) {
    MoveTo(QPoint(160, 70));
    Ticks(12);
    EXPECT_FALSE(tip_->isVisible());

    MoveTo(QPoint(30, 70));
    Ticks(3);
    // The press comes in the middle of the wait and must cancel the pending tip; the 12 ticks
    // after it would otherwise be enough to show it.
    tip_->RelayLeftButtonDown();
    Ticks(12);
    EXPECT_FALSE(tip_->isVisible());

    left_->hide();
    // This point is still inside the rectangle of left_, so it is the hidden state, not the
    // position, that keeps the tip away.
    MoveTo(QPoint(31, 71));
    Ticks(12);
    EXPECT_FALSE(tip_->isVisible());
}

TEST_F(XInfoTipTest, ItsOwnTimerShowsTheTipWhenTheCursorRests) {
    ASSERT_TRUE(tip_->Create());
    MoveTo(QPoint(90, 70));
    // Nothing here calls OnTimerTick; qWaitFor runs the event loop so that the timer can fire, and
    // returns once the tip shows or after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return tip_->isVisible(); }, 5000));
}

TEST_F(XInfoTipTest, AToolThatIsDestroyedLeavesNoEntry) {
    auto* temporary = new QLabel(&owner_);
    tip_->AddTool(temporary, QStringLiteral("gone soon"));
    EXPECT_EQ(tip_->ToolText(temporary), QStringLiteral("gone soon"));
    // Deleting the label must drop its entry, because a later widget could get the same address
    // and would then inherit the text.
    delete temporary;
    EXPECT_EQ(tip_->ToolText(temporary), QString());
}

}  // namespace
