/*
 * Checks an image button whose size, mask and clickable area come from the picture of its current
 * state. The fixture writes small bitmaps with known colours and transparent areas into a
 * temporary folder, and MakeButton loads them into a button owned by a recording parent. The tests
 * then move, press and release the pointer and compare the state, the geometry, the painted pixels
 * and the WM_COMMAND messages. Most of them call ShowOwner first, which parks the cursor away from
 * the window so that the button does not start hovered.
 */
#include "controls/img_button.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QPainter>
#include <QTest>

#include "controls_fixture.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"

namespace {

// Colours are 0x00BBGGRR, with red in the lowest byte: this one is read back from the screen as
// QColor(255, 0, 0).
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kYellow = 0x00FFFF;

class ImgButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Normal: 20 x 10, the right five columns transparent, so the shape is 15 x 10.
        WriteBmp24(Path("normal.bmp"), 20, 10,
                   [](int x, int) { return x < 15 ? kRed : kMagentaRef; });
        // No pixel has the key colour, so the hover shape is the full 20 x 10, which tells it
        // apart from the 15 x 10 normal shape.
        WriteBmp24(Path("hover.bmp"), 20, 10, [](int, int) { return kGreen; });
        // Click is bigger: the window follows each picture's size.
        WriteBmp24(Path("click.bmp"), 24, 14, [](int, int) { return kBlue; });
        WriteBmp24(Path("disable.bmp"), 20, 10, [](int, int) { return kGrey; });
        // A round-ish button on a yellow key colour, for the screenshot.
        WriteBmp24(Path("round.bmp"), 30, 30, [](int x, int y) {
            // A disc of radius 14 around (15, 15). The corner (0, 0) gives 225 + 225 = 450, more
            // than 196, so it gets the key colour.
            int dx = x - 15, dy = y - 15;
            return dx * dx + dy * dy <= 14 * 14 ? kBlue : kYellow;
        });
        WriteBmp24(Path("clear.bmp"), 8, 8, [](int, int) { return kMagentaRef; });
        owner_.resize(120, 80);
        owner_.setAutoFillBackground(true);
        QPalette palette;
        // This grey is what shows where a button leaves its pixels out.
        palette.setColor(QPalette::Window, QColor(200, 200, 200));
        owner_.setPalette(palette);
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    CImgButton* MakeButton(bool checkStyle, bool allStates = true) {
        auto* button = new CImgButton(&owner_, checkStyle);  // owned by owner_
        SetDlgCtrlID(button, 0xE100);
        // The 1 x 1 size is a throwaway: a later size of 20 x 10 can then have come from the
        // picture alone.
        button->setGeometry(10, 10, 1, 1);
        button->SetStateImage(kImgButtonNormal, Path("normal.bmp"), kMagentaRef);
        // Without these three the button has just its normal picture, for tests of states that
        // lack one.
        if (allStates) {
            button->SetStateImage(kImgButtonHover, Path("hover.bmp"), kMagentaRef);
            button->SetStateImage(kImgButtonClick, Path("click.bmp"), kMagentaRef);
            button->SetStateImage(kImgButtonDisable, Path("disable.bmp"), kMagentaRef);
        }
        return button;
    }

    void ShowOwner() {
        // The cursor stays where the last test left it: start away from every window.
        QCursor::setPos(QPoint(700, 500));
        owner_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
        ProcessEvents();
    }

    size_t Clicks() const { return owner_.Of(WM_COMMAND).size(); }

    // Declared before owner_, so the folder outlives the buttons that owner_ destroys.
    QTemporaryDir dir_;
    MessageRecorder owner_;
};

TEST_F(ImgButtonTest, StatesFollowThePointerAndTheWindowTakesEachPicturesSizeAndShape) {
    CImgButton* button = MakeButton(false);
    ShowOwner();
    EXPECT_EQ(button->CurrentState(), kImgButtonNormal);
    EXPECT_EQ(button->size(), QSize(20, 10));
    EXPECT_EQ(button->mask(), QRegion(0, 0, 15, 10));

    QTest::mouseMove(button, QPoint(5, 5));
    ProcessEvents();
    EXPECT_EQ(button->CurrentState(), kImgButtonHover);
    EXPECT_EQ(button->mask(), QRegion(0, 0, 20, 10));

    // The click picture is 24 x 14, so the press itself enlarges the window. The command has to
    // wait for the release.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->CurrentState(), kImgButtonClick);
    EXPECT_EQ(button->size(), QSize(24, 14));
    EXPECT_EQ(Clicks(), 0u);

    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(Clicks(), 1u);
    const MessageRecorder::Entry command = owner_.Of(WM_COMMAND).front();
    EXPECT_EQ(LoWord(command.wParam), 0xE100u);
    EXPECT_EQ(HiWord(command.wParam), BN_CLICKED);
    EXPECT_EQ(LParamToPointer<CImgButton>(command.lParam), button);
    // The pointer is still over the button after the release, so it returns to hover and not to
    // normal.
    EXPECT_EQ(button->CurrentState(), kImgButtonHover);
    EXPECT_EQ(button->size(), QSize(20, 10));
}

TEST_F(ImgButtonTest, PressOnATransparentPixelIsNotAPressOfTheButton) {
    CImgButton* button = MakeButton(false);
    ShowOwner();
    // Columns 15 to 19 are transparent, so x = 17 misses, while (14, 9) is the last opaque pixel
    // of the 15 x 10 shape.
    EXPECT_FALSE(button->HitTest(QPoint(17, 5)));
    EXPECT_TRUE(button->HitTest(QPoint(14, 9)));
    // QTest hands the press to the widget itself whatever its mask is, so the button has to refuse
    // it by its own hit test.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(17, 5));
    EXPECT_NE(button->CurrentState(), kImgButtonClick);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(17, 5));
    EXPECT_EQ(Clicks(), 0u);
}

TEST_F(ImgButtonTest, DraggingOutAndReleasingOutsideClicksNothingAndEndsInNormal) {
    CImgButton* button = MakeButton(false);
    ShowOwner();
    QTest::mouseMove(button, QPoint(5, 5));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // (60, 40) is outside even the larger click picture. The button is still held down here, yet
    // the state already falls back to normal.
    QTest::mouseMove(button, QPoint(60, 40));
    EXPECT_FALSE(button->Machine().Hover());
    EXPECT_EQ(button->CurrentState(), kImgButtonNormal);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(Clicks(), 0u);
    EXPECT_EQ(button->CurrentState(), kImgButtonNormal);
}

TEST_F(ImgButtonTest, CheckButtonInvertsBeforeTheOwnerHearsAndShowsClickWhileChecked) {
    CImgButton* button = MakeButton(true);
    std::vector<bool> seen;
    // The check state is read while the command is being delivered, so seen holds what an owner
    // would find in its handler. Starting unchecked, two clicks give true and then false;
    // inverting after the message would give false and then true.
    owner_.onMessage = [&](const MessageRecorder::Entry& e) {
        if (e.message == WM_COMMAND) {
            seen.push_back(button->GetCheck());
        }
    };
    ShowOwner();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0]);
    EXPECT_FALSE(seen[1]);

    button->SetCheck(true);
    QTest::mouseMove(button, QPoint(5, 5));
    // Being checked outranks hover here, and disabled two lines below.
    EXPECT_EQ(button->CurrentState(), kImgButtonClick);
    button->setEnabled(false);
    EXPECT_EQ(button->CurrentState(), kImgButtonClick);
    button->SetCheck(false);
    button->setEnabled(true);
    EXPECT_NE(button->CurrentState(), kImgButtonClick);
}

TEST_F(ImgButtonTest, SetCheckOnAPushButtonChangesNothing) {
    CImgButton* button = MakeButton(false);
    ShowOwner();
    button->SetCheck(true);
    EXPECT_FALSE(button->GetCheck());
    EXPECT_EQ(button->CurrentState(), kImgButtonNormal);
}

TEST_F(ImgButtonTest, HoverIsTestedBeforeDisabled) {
    CImgButton* button = MakeButton(false);
    ShowOwner();
    QTest::mouseMove(button, QPoint(5, 5));
    ASSERT_EQ(button->CurrentState(), kImgButtonHover);
    // Disabling does not end the hover: the disabled picture appears once the pointer has left the
    // button.
    button->setEnabled(false);
    EXPECT_EQ(button->CurrentState(), kImgButtonHover);
    // (100, 70) is inside the 120 x 80 owner but clear of the button.
    QTest::mouseMove(&owner_, QPoint(100, 70));
    ProcessEvents();
    EXPECT_EQ(button->CurrentState(), kImgButtonDisable);
    EXPECT_EQ(button->size(), QSize(20, 10));
}

TEST_F(ImgButtonTest, AStateWithoutPictureKeepsTheLastPictureSizeAndShape) {
    CImgButton* button = MakeButton(false, false);
    EXPECT_FALSE(button->SetStateImage(kImgButtonHover, Path("missing.bmp"), kMagentaRef));
    ShowOwner();
    QTest::mouseMove(button, QPoint(5, 5));
    ProcessEvents();
    // The state changes even though it has no picture; what stays behind is the look of the normal
    // state, 20 x 10 with a 15 x 10 mask.
    EXPECT_EQ(button->CurrentState(), kImgButtonHover);
    EXPECT_FALSE(button->HasPicture(kImgButtonHover));
    EXPECT_EQ(button->size(), QSize(20, 10));
    EXPECT_EQ(button->mask(), QRegion(0, 0, 15, 10));
}

TEST_F(ImgButtonTest, APictureThatCannotBeLoadedReplacesTheStatesOldOne) {
    // As a reload of the skin that names a missing hover picture.
    CImgButton* button = MakeButton(false);
    ASSERT_TRUE(button->HasPicture(kImgButtonHover));
    // A failed load still drops the hover picture that was there, so the state ends up empty
    // instead of keeping an outdated picture.
    EXPECT_FALSE(button->SetStateImage(kImgButtonHover, Path("missing.bmp"), kMagentaRef));
    EXPECT_FALSE(button->HasPicture(kImgButtonHover));
    ShowOwner();
    QTest::mouseMove(button, QPoint(5, 5));
    ProcessEvents();
    ASSERT_EQ(button->CurrentState(), kImgButtonHover);
    const QImage shot = button->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 0, 0)) << "the normal picture stays shown";
    EXPECT_EQ(button->mask(), QRegion(0, 0, 15, 10));

    // The picture on the screen stays there when its own state loses it.
    EXPECT_FALSE(button->SetStateImage(kImgButtonNormal, Path("missing.bmp"), kMagentaRef));
    // Asks for a fresh paint, so the red pixel has to come from a picture the button still holds
    // and not from an earlier paint.
    button->update();
    ProcessEvents();
    EXPECT_EQ(button->grab().toImage().pixelColor(5, 5), QColor(255, 0, 0));
}

TEST_F(ImgButtonTest, AnAllTransparentPictureShowsNothingAndTakesNoClicks) {
    auto* button = new CImgButton(&owner_, false);
    button->setGeometry(10, 10, 1, 1);
    // A wholly transparent picture loads successfully and still sets the size to 8 x 8; it is the
    // shape that is empty.
    ASSERT_TRUE(button->SetStateImage(kImgButtonNormal, Path("clear.bmp"), kMagentaRef));
    ShowOwner();
    EXPECT_EQ(button->size(), QSize(8, 8));
    EXPECT_TRUE(button->CurrentShape().isEmpty());
    // Compared with the button's rectangle, since a mask lying wholly outside it hides the button
    // as well.
    EXPECT_FALSE(button->mask().intersects(button->rect()));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(Clicks(), 0u);
}

TEST_F(ImgButtonTest, AShapeCutLateIsThePictureOnTheButtonWhenItIsUsed) {
    // Shapes are cut when first needed: a picture replaced before the window is shown, and
    // a state that changes while hidden, must give the shape of what is shown then.
    WriteBmp24(Path("left.bmp"), 20, 10, [](int x, int) { return x >= 6 ? kRed : kMagentaRef; });
    CImgButton* button = MakeButton(false);
    EXPECT_FALSE(button->HitTest(QPoint(17, 5)));  // the first normal picture's shape
    // The hit test above has already cut the old shape, so replacing the picture must also discard
    // that shape.
    ASSERT_TRUE(button->SetStateImage(kImgButtonNormal, Path("left.bmp"), kMagentaRef));
    // Drawn into a picture before it is ever shown, it still leaves out its transparent pixels.
    const QImage early = owner_.grab().toImage();
    // The button sits at (10, 10). Its column 2 is transparent and shows the owner's grey; column
    // 8 is opaque and red.
    EXPECT_EQ(early.pixelColor(10 + 2, 10 + 5), QColor(200, 200, 200));
    EXPECT_EQ(early.pixelColor(10 + 8, 10 + 5), QColor(255, 0, 0));
    EXPECT_FALSE(button->HitTest(QPoint(3, 5)));
    EXPECT_TRUE(button->HitTest(QPoint(17, 5)));
    // Disabling while hidden switches to the full grey picture, so (3, 5) becomes a hit without
    // the window ever having been shown.
    button->setEnabled(false);
    EXPECT_TRUE(button->HitTest(QPoint(3, 5))) << "the disabled picture has no transparent pixel";
    button->setEnabled(true);
    ShowOwner();
    EXPECT_EQ(button->mask(), QRegion(6, 0, 14, 10));
    QTest::mouseMove(button, QPoint(10, 5));
    ProcessEvents();
    ASSERT_EQ(button->CurrentState(), kImgButtonHover);
    EXPECT_EQ(button->mask(), QRegion(0, 0, 20, 10));
    // Leaving the button must bring back the shape of the replaced normal picture, not that of the
    // first one.
    QTest::mouseMove(&owner_, QPoint(100, 70));
    ProcessEvents();
    EXPECT_EQ(button->mask(), QRegion(6, 0, 14, 10));
}

TEST_F(ImgButtonTest, ScreenshotShowsTheParentThroughTransparentPixels) {
    // A striped background makes any unmasked pixel obvious.
    class Striped : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            // Vertical stripes of four pixels each: the colour depends on x alone, so two points
            // in one column can be compared at different heights.
            for (int x = 0; x < width(); x += 8) {
                p.fillRect(x, 0, 4, height(), QColor(255, 255, 255));
                p.fillRect(x + 4, 0, 4, height(), QColor(40, 40, 40));
            }
        }
    } window;
    window.resize(80, 50);
    auto* round = new CImgButton(&window, false);
    round->move(8, 8);
    ASSERT_TRUE(round->SetStateImage(kImgButtonNormal, Path("round.bmp"), kYellow));
    auto* bar = new CImgButton(&window, false);
    bar->move(45, 15);
    ASSERT_TRUE(bar->SetStateImage(kImgButtonNormal, Path("normal.bmp"), kMagentaRef));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ProcessEvents();
    QImage shot = window.grab().toImage();
    SaveScreenshot(shot, QStringLiteral("img_button_shapes"));
    // Centre of the round button is its picture; its corner shows the stripes, not yellow.
    EXPECT_EQ(shot.pixelColor(8 + 15, 8 + 15), QColor(0, 0, 255));
    QColor corner = shot.pixelColor(8, 8);
    EXPECT_NE(corner, QColor(255, 255, 0));
    // Column 17 of the bar is transparent. Row 45 lies below both buttons and shows the bare
    // stripe of the same column, so equal colours mean the parent shows through.
    EXPECT_EQ(shot.pixelColor(45 + 17, 15 + 5), shot.pixelColor(45 + 17, 45));
    EXPECT_EQ(shot.pixelColor(45 + 2, 15 + 5), QColor(255, 0, 0));
}

}  // namespace
