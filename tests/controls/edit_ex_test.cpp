/*
 * Drives a CEditEx placed in a parent that records the messages it receives, and checks the text,
 * the stepping and what reaches the parent. The fixture builds a new 120 x 24 control for each of
 * its tests; the tests then type into the inner line edit, click the spin arrows or call the
 * setters, and read the result back through Text(). Changes are posted, so the message test runs
 * the event queue before it looks at the record.
 */
#include "controls/edit_ex.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "controls/spin_button_ctrl.h"
#include "controls_fixture.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"

namespace {

class EditExTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.resize(200, 60);
        edit_ = new CEditEx(&owner_);  // owned by owner_
        SetDlgCtrlID(edit_, 0xE200);
        edit_->setGeometry(10, 10, 120, 24);
        owner_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
    }

    void NumericMode(int minimum, int maximum) {
        // The value comes last because SetValue is ignored while the spin is off or when the value
        // lies outside the range.
        edit_->SetRange(minimum, maximum);
        edit_->SetSpinOn(true);
        edit_->SetValue(minimum);
    }

    void ClickArrow(bool up) {
        CSpinButtonCtrl* spin = edit_->Spin();
        // Two pixels from the top or the bottom edge, so the click lands on the wanted arrow at
        // whatever height the spin has.
        QPoint at(spin->width() / 2, up ? 2 : spin->height() - 2);
        QTest::mouseClick(spin, Qt::LeftButton, {}, at);
    }

    MessageRecorder owner_;
    CEditEx* edit_ = nullptr;
};

TEST_F(EditExTest, SpinStepsWithinTheRangeAndStopsAtItsEnds) {
    NumericMode(1, 3);
    EXPECT_EQ(edit_->Text(), QStringLiteral("1"));
    // The spin takes the right 24 of the 120 pixels, which leaves 120 - 24 = 96 for the line edit.
    EXPECT_EQ(edit_->SpinRect(), QRect(96, 0, 24, 24));
    EXPECT_EQ(edit_->Edit()->geometry(), QRect(0, 0, 96, 24));
    ClickArrow(true);
    ClickArrow(true);
    EXPECT_EQ(edit_->Text(), QStringLiteral("3"));
    ClickArrow(true);
    EXPECT_EQ(edit_->Text(), QStringLiteral("3"));
    ClickArrow(false);
    EXPECT_EQ(edit_->Text(), QStringLiteral("2"));
    QTest::keyClick(edit_->Edit(), Qt::Key_Down);
    // The first Down goes from 2 to 1, and this one has to stop at the minimum.
    QTest::keyClick(edit_->Edit(), Qt::Key_Down);
    EXPECT_EQ(edit_->Text(), QStringLiteral("1"));
    SaveScreenshot(owner_.grab().toImage(), QStringLiteral("edit_ex_spin"));
}

TEST_F(EditExTest, TextThatIsNotANumberStepsFromZero) {
    NumericMode(0, 10);
    edit_->SetText(QStringLiteral("abc"));
    ClickArrow(true);
    EXPECT_EQ(edit_->Text(), QStringLiteral("1"));
    // Leading blanks are skipped and reading stops at the first letter, so this counts as 7 and
    // steps to 8.
    edit_->SetText(QStringLiteral("  7kg"));
    ClickArrow(true);
    EXPECT_EQ(edit_->Text(), QStringLiteral("8"));
}

TEST_F(EditExTest, SetValueOnlyInNumericModeAndInsideTheRange) {
    edit_->SetText(QStringLiteral("x"));
    edit_->SetRange(0, 5);
    // 3 is inside the range, but the spin is still off, so the text stays.
    edit_->SetValue(3);
    EXPECT_EQ(edit_->Text(), QStringLiteral("x"));
    edit_->SetSpinOn(true);
    edit_->SetValue(9);
    EXPECT_EQ(edit_->Text(), QStringLiteral("x"));
    edit_->SetValue(-1);
    EXPECT_EQ(edit_->Text(), QStringLiteral("x"));
    edit_->SetValue(5);
    EXPECT_EQ(edit_->Text(), QStringLiteral("5"));
}

TEST_F(EditExTest, EveryTextChangeIsPostedToTheParentWithTheContainer) {
    QTest::keyClicks(edit_->Edit(), QStringLiteral("ab"));
    ProcessEvents();
    auto commands = owner_.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(LoWord(commands[0].wParam), 0xE200u);
    EXPECT_EQ(HiWord(commands[0].wParam), EN_CHANGE);
    auto* sender = LParamToPointer<CEditEx>(commands[0].lParam);
    ASSERT_EQ(sender, edit_);
    // Both keys were handled before the queue ran, so even the first message finds the final text.
    EXPECT_EQ(sender->Text(), QStringLiteral("ab"));
    // Spin steps are the container's own business: only the text change goes out.
    owner_.entries.clear();
    NumericMode(0, 9);
    // Entering numeric mode changes the text too; its messages are run and dropped so that the
    // click's message is counted alone.
    ProcessEvents();
    owner_.entries.clear();
    ClickArrow(true);
    ProcessEvents();
    ASSERT_EQ(owner_.entries.size(), 1u);
    EXPECT_EQ(owner_.entries[0].message, WM_COMMAND);
}

TEST_F(EditExTest, PasswordCharacterMasksAndLimitsTheText) {
    edit_->SetPasswordChar(QChar(u'#'));
    edit_->SetLimitText(4);
    QTest::keyClicks(edit_->Edit(), QStringLiteral("secret"));
    EXPECT_EQ(edit_->Text(), QStringLiteral("secr"));
    EXPECT_EQ(edit_->Edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit_->Edit()->displayText(), QStringLiteral("####"));
    edit_->SetPasswordChar(QChar(u'%'));
    EXPECT_EQ(edit_->Edit()->displayText(), QStringLiteral("%%%%"));
    edit_->SetPasswordChar(QChar());
    EXPECT_EQ(edit_->Edit()->displayText(), QStringLiteral("secr"));
}

TEST(EditExParseTest, ReadsNumbersLikeThePlatform) {
    const std::pair<const char*, int> cases[] = {
        {"12", 12}, {"  -4", -4}, {"+8x", 8}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(CEditEx::ParseNumber(QString::fromLatin1(text)), value) << text;
    }
}

}  // namespace
