/*
 * Loads a whole window from one skin description and checks the controls made from it, the
 * delegates bound to them and the tabbed sheet. SetUp registers the control kinds, writes the
 * pictures into a temporary folder made the current one, and only then builds the dialog and loads
 * the text. Tests look controls up by kind and name, drive them with the mouse and keyboard, and
 * read the dialog's record of delegate calls. Some messages are posted, so the event queue has to
 * run before that record is complete.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

#include "controls/bitmap_slider.h"
#include "controls/edit_ex.h"
#include "controls/img_button.h"
#include "controls/register_control_kinds.h"
#include "controls/sheet_ctrl_ex.h"
#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "controls/skin_prop_page.h"
#include "controls/text_progress_ctrl.h"
#include "controls_fixture.h"
#include "platform/control_id.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

namespace {

// The window under test. Its handlers do nothing but note their calls, so a test can compare how
// often, in which order and with what arguments a bound delegate ran.
class ControlsDialog : public CSkinDialog {
public:
    ControlsDialog() : CSkinDialog(kSkinTemplateId) { InitDialog(); }

    void OnPlay() { ++plays; }
    void OnToggle() {
        // The cast relies on the lookup by kind, which gives an image button for kSkinImgCheckBox.
        // The state is read inside the handler to show what an owner finds there at the time of a
        // click.
        auto* button =
            static_cast<CImgButton*>(FindControl(kSkinImgCheckBox, QStringLiteral("map")));
        checkedSeen.push_back(button->GetCheck());
    }
    void OnChange(LPARAM lParam) { changes.push_back(lParam); }
    // The slider passes its position in lParam.
    void OnSlider(LPARAM lParam) { positions.push_back(static_cast<int>(lParam)); }
    void OnItem(int item, int subItem) { items.emplace_back(item, subItem); }

    int plays = 0;
    std::vector<bool> checkedSeen;
    std::vector<LPARAM> changes;
    std::vector<int> positions;
    std::vector<std::pair<int, int>> items;
};

// Each control is here for a case of its own: play has no size, count has three range children, pw
// gives its mask as two characters, bare has no channel picture and p3 has no content. Controls
// without a type become image buttons. The pictures are named without a folder, so they are found
// through the current directory.
const char* const kDescription = R"(<skin width="360" height="260" backcolor="#303030">
  <control name="play" visible="true" x="10" y="10" width="0" height="0">
    <state type="normal" src="play_n.bmp"/>
    <state type="hover" src="play_h.bmp"/>
    <state type="click" src="play_c.bmp"/>
  </control>
  <control name="map" type="imgcheckbox" visible="true" x="40" y="10" width="20" height="20">
    <state src="play_n.bmp"/><state type="click" src="play_c.bmp"/>
  </control>
  <control name="dir" type="editbox" visible="true" x="70" y="10" width="120" height="20"
           border="true" textalign="right" readonly="true">/media/card</control>
  <control name="count" type="editbox" visible="true" x="200" y="10" width="60" height="20">
    <range>2</range><range>5</range><range>9</range>
  </control>
  <control name="pw" type="editbox" visible="true" x="270" y="10" width="80" height="20"
           password="**">
  </control>
  <control name="file_list" type="listctrl" visible="true" x="10" y="40" width="200"
           height="90" header="true" autosize="true" sort="true">
    <column width="30" textalign="center">K</column>
    <column width="80" textalign="right">Date</column>
  </control>
  <control name="vol" type="slider" visible="true" x="220" y="45" width="120" height="20"
           transcolor="" range="true">
    <channel src="channel.bmp"/><thumb src="thumb.bmp"/>
  </control>
  <control name="bare" type="slider" visible="true" x="220" y="70" width="130" height="10">
    <thumb src="thumb.bmp"/>
  </control>
  <control name="tabs" type="sheet" visible="true" x="10" y="140" width="340" height="110">
    <page name="p1" title="First">
      <control name="p1_btn" visible="true" x="5" y="5"><state src="play_n.bmp"/></control>
    </page>
    <page name="p2" title="Second">
      <control name="p2_edit" type="editbox" visible="true" x="5" y="5" width="80"
               height="20">hi</control>
    </page>
    <page name="p3" title="Third"/>
  </control>
  <control name="done" type="progress" visible="true" x="10" y="135" width="160" height="4"
           barcolor="#2D8CFF" textbarcolor="#FFFFFF" textalign="left">Exporting </control>
  <control name="plain" type="progress" visible="true" x="180" y="135" width="160" height="4"
           percent="false"/>
</skin>)";

class SkinnedControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before LoadSkinText, which creates the controls. It runs again for every
        // test in the process.
        RegisterSkinControlKinds();
        ASSERT_TRUE(folder_.isValid());
        previousDir_ = QDir::currentPath();
        // The skin names its pictures relatively. The old directory is saved first because the
        // change holds for the whole process and would reach later tests.
        QDir::setCurrent(folder_.path());
        WriteBmp24(QStringLiteral("play_n.bmp"), 16, 16,
                   [](int x, int y) { return (x + y) % 16 < 12 ? 0x00C000u : kMagentaRef; });
        WriteBmp24(QStringLiteral("play_h.bmp"), 16, 16, [](int, int) { return 0x00FF00u; });
        WriteBmp24(QStringLiteral("play_c.bmp"), 18, 18, [](int, int) { return 0x008000u; });
        WriteBmp24(QStringLiteral("channel.bmp"), 120, 10,
                   [](int, int y) { return y == 5 ? 0xFFFFFFu : kMagentaRef; });
        // The thumb is 10 wide; half of it, 5, turns up in the margins and end positions checked
        // below.
        WriteBmp24(QStringLiteral("thumb.bmp"), 10, 10, [](int, int) { return 0x0000FFu; });
        QCursor::setPos(QPoint(790, 590));
        dialog_ = std::make_unique<ControlsDialog>();
        ASSERT_TRUE(dialog_->LoadSkinText(QString::fromUtf8(kDescription)));
    }
    void TearDown() override {
        // The dialog goes first, while the picture folder is still there and still current.
        dialog_.reset();
        QDir::setCurrent(previousDir_);
    }

    template <typename T>
    T* Find(int kind, const char* name) {
        // Gives null both for an unknown name and for a control of another class, so the ASSERT_NE
        // checks cover the two cases.
        return qobject_cast<T*>(dialog_->FindControl(kind, QString::fromLatin1(name)));
    }

    void Show() {
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        ProcessEvents();
    }

    QTemporaryDir folder_;
    QString previousDir_;
    std::unique_ptr<ControlsDialog> dialog_;
};

TEST_F(SkinnedControlsTest, EveryKindGetsItsClassIdAndSetUp) {
    auto* play = Find<CImgButton>(kSkinImgButton, "play");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->CheckStyle());
    // The low byte is masked off: the test fixes the range that belongs to the class and leaves
    // the number within it open.
    EXPECT_EQ(GetDlgCtrlID(play) & 0xFF00u, 0xE100u);
    EXPECT_TRUE(play->HasPicture(kImgButtonHover));
    EXPECT_FALSE(play->HasPicture(kImgButtonDisable));
    auto* map = Find<CImgButton>(kSkinImgCheckBox, "map");
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->CheckStyle());

    auto* dir = Find<CEditEx>(kSkinEditBox, "dir");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(GetDlgCtrlID(dir) & 0xFF00u, 0xE200u);
    EXPECT_EQ(dir->Text(), QStringLiteral("/media/card"));
    EXPECT_TRUE(dir->ReadOnly());
    EXPECT_TRUE(dir->Edit()->alignment() & Qt::AlignRight);
    EXPECT_FALSE(dir->SpinOn());
    auto* count = Find<CEditEx>(kSkinEditBox, "count");
    // No attribute asks for the spin: the range children switch it on, while dir, which has none,
    // stays plain.
    EXPECT_TRUE(count->SpinOn());
    EXPECT_EQ(count->Minimum(), 2);
    EXPECT_EQ(count->Maximum(), 9);  // the first and the last range child
    // The element has no text, so the field starts at its minimum.
    EXPECT_EQ(count->Text(), QStringLiteral("2"));
    auto* pw = Find<CEditEx>(kSkinEditBox, "pw");
    // From password="**" the first character becomes the mask and the length becomes the text
    // limit of 2.
    EXPECT_EQ(pw->PasswordChar(), QChar(u'*'));
    EXPECT_EQ(pw->Edit()->maxLength(), 2);

    auto* list = Find<CSkinListCtrl>(kSkinListCtrl, "file_list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetDlgCtrlID(list) & 0xFF00u, 0xE400u);
    // Two column elements plus the hidden column 0. That is also why the alignment of the second
    // element is read at index 2 below.
    EXPECT_EQ(list->ColumnCount(), 3);
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_TRUE(list->Sortable());
    EXPECT_TRUE(list->AutoFitLastColumn());
    EXPECT_EQ(list->model()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                  Qt::AlignRight,
              Qt::AlignRight);

    auto* vol = Find<CBitmapSlider>(kSkinSlider, "vol");
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(GetDlgCtrlID(vol) & 0xFF00u, 0xE800u);
    EXPECT_TRUE(vol->RangeMode());
    // Minus half the 10-pixel thumb on either side.
    EXPECT_EQ(vol->Track().LeftMargin(), -5);
    EXPECT_EQ(vol->Track().RightMargin(), -5);
    EXPECT_TRUE(vol->ChannelLoaded());
    EXPECT_TRUE(vol->ThumbLoaded());
    EXPECT_FALSE(vol->HasActiveChannel());
    // Without a channel picture the track is the element's width.
    auto* bare = Find<CBitmapSlider>(kSkinSlider, "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->ChannelLoaded());
    EXPECT_EQ(bare->Track().Width(), 130);
    bare->SetRange(0, 100);
    // The highest position falls at 130 - 5 = 125, half a thumb short of the right end.
    EXPECT_EQ(bare->Track().PosToPixel(100), 125);

    auto* sheet = Find<CSheetCtrlEx>(kSkinSheet, "tabs");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(GetDlgCtrlID(sheet) & 0xFF00u, 0xE900u);
    ASSERT_EQ(sheet->PageCount(), 3);
    EXPECT_EQ(sheet->PageName(1), QStringLiteral("p2"));
    EXPECT_EQ(sheet->TabControl()->tabText(2), QStringLiteral("Third"));
    // The pages share the window's skin: their controls are found through the window.
    QWidget* pageButton = dialog_->FindControl(kSkinImgButton, QStringLiteral("p1_btn"));
    ASSERT_NE(pageButton, nullptr);
    // The button is a child of the page although it was found through the window.
    EXPECT_EQ(pageButton->parentWidget(), sheet->Page(0));
    auto* page = qobject_cast<CSkinPropPage*>(sheet->Page(1));
    ASSERT_NE(page, nullptr);
    // An empty drag rectangle: a page offers no area by which a window could be dragged.
    EXPECT_EQ(page->DragRect(), SkinRect{});

    auto* done = Find<CTextProgressCtrl>(kSkinProgress, "done");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(GetDlgCtrlID(done) & 0xFF00u, 0xE000u);
    EXPECT_EQ(done->barColour, 0xFF8C2Du);  // #2D8CFF as 0x00BBGGRR
    EXPECT_EQ(done->textBarColour, 0xFFFFFFu);
    EXPECT_EQ(done->backColour, kControlSystemColour);  // not given: the system's
    EXPECT_EQ(done->textAlign, CTextProgressCtrl::kAlignLeft);
    // The element sets no range, and with the default one position 40 reads as 40%.
    done->SetPos(40);
    // Element texts are trimmed: a space before the percentage would be a no-break space.
    EXPECT_EQ(done->BarText(), QStringLiteral("Exporting40%"));
    auto* plain = Find<CTextProgressCtrl>(kSkinProgress, "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->ShowPercent());
    // Without a textalign attribute the text is centred.
    EXPECT_EQ(plain->textAlign, CTextProgressCtrl::kAlignCentre);
}

TEST_F(SkinnedControlsTest, ImageButtonsReportClicksThroughTheWindowsDelegates) {
    dialog_->BindEvent(QStringLiteral("play"), kSkinImgButton, kSkinEventClick, dialog_.get(),
                       &ControlsDialog::OnPlay);
    dialog_->BindEvent(QStringLiteral("map"), kSkinImgCheckBox, kSkinEventClick, dialog_.get(),
                       &ControlsDialog::OnToggle);
    Show();
    auto* play = Find<CImgButton>(kSkinImgButton, "play");
    EXPECT_EQ(play->geometry(), QRect(10, 10, 16, 16));  // 0 x 0 in the skin: the picture's size
    QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(dialog_->plays, 1);
    auto* map = Find<CImgButton>(kSkinImgCheckBox, "map");
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(2, 2));
    // The box starts unchecked, so true on the first click means the state was inverted before the
    // delegate ran.
    EXPECT_EQ(dialog_->checkedSeen, (std::vector<bool>{true, false}));
}

TEST_F(SkinnedControlsTest, EditChangesSliderMovesAndListDoubleClicksReachTheirDelegates) {
    // Bound after the skin was loaded, yet in time for the change made while loading, because that
    // message is still waiting in the queue.
    dialog_->BindEvent(QStringLiteral("count"), kSkinEditBox, kSkinEventChange, dialog_.get(),
                       &ControlsDialog::OnChange);
    dialog_->BindEvent(QStringLiteral("vol"), kSkinSlider, kSkinEventClick, dialog_.get(),
                       &ControlsDialog::OnSlider);
    dialog_->BindEvent(QStringLiteral("file_list"), kSkinListCtrl, kSkinEventDoubleClick,
                       dialog_.get(), &ControlsDialog::OnItem);
    Show();
    // The text the set-up gave is reported too, once the window runs its queue.
    ASSERT_FALSE(dialog_->changes.empty());
    dialog_->changes.clear();
    auto* count = Find<CEditEx>(kSkinEditBox, "count");
    // Up steps the field from its starting value 2 to 3, and the handler is told once.
    QTest::keyClick(count->Edit(), Qt::Key_Up);
    ProcessEvents();
    EXPECT_EQ(count->Text(), QStringLiteral("3"));
    ASSERT_EQ(dialog_->changes.size(), 1u);
    // The sender is the CEditEx itself, not the line edit inside it that took the key.
    EXPECT_EQ(dialog_->changes[0], PointerToLParam(count));

    auto* vol = Find<CBitmapSlider>(kSkinSlider, "vol");
    vol->SetRange(0, 12000);
    vol->SetPos(6000);
    // The pixel where the slider puts position 6000, so the press lands on the thumb and the move
    // drags it from there.
    int x = vol->Track().PosToPixel(6000);
    QTest::mousePress(vol, Qt::LeftButton, {}, QPoint(x, 5));
    QTest::mouseMove(vol, QPoint(x + 20, 5));
    QTest::mouseRelease(vol, Qt::LeftButton, {}, QPoint(x + 20, 5));
    ProcessEvents();
    // Press, move and release give two reports. They are equal and match the final position, so
    // neither of them still carries the old 6000.
    ASSERT_EQ(dialog_->positions.size(), 2u);
    EXPECT_EQ(dialog_->positions[0], dialog_->positions[1]);
    EXPECT_EQ(dialog_->positions[1], vol->GetPos());
    EXPECT_GT(vol->GetPos(), 6000);

    auto* list = Find<CSkinListCtrl>(kSkinListCtrl, "file_list");
    for (int i = 0; i < 4; ++i) {
        // One text per column again, the first for the hidden column 0.
        list->AddItem({QString(), QStringLiteral("N"), QString::number(i)});
    }
    QRect cell = list->visualRect(list->model()->index(3, 1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    // The sub-item counts the hidden column, so the first visible column is 1.
    EXPECT_EQ(dialog_->items, (std::vector<std::pair<int, int>>{{3, 1}}));
}

// A press with the left button and two moves holding it, as the platform delivers them to
// `widget` (what it leaves goes on to its parents).
void PressAndDrag(QWidget* widget, QPoint at) {
    const auto send = [widget](QEvent::Type type, QPoint point, Qt::MouseButton button,
                               Qt::MouseButtons held) {
        // The global point is worked out at the time of sending. If an earlier move has shifted
        // the window, the same local offset then gives a different place on the screen.
        QMouseEvent event(type, point, widget->mapToGlobal(point), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A move names no button as its cause and has the left one among the held buttons, which is
    // how a drag is told from a plain hover.
    send(QEvent::MouseMove, at + QPoint(10, 5), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPoint(40, 25), Qt::LeftButton, Qt::NoButton);
}

TEST_F(SkinnedControlsTest, PressesAndMovesOnAPageNeverDragTheHoldingWindow) {
    Show();
    auto* sheet = Find<CSheetCtrlEx>(kSkinSheet, "tabs");
    // Taken after showing, so that placing the window on the screen does not count as a move.
    const QPoint start = dialog_->pos();
    // An empty spot of the page, inside the holder's drag area (its whole rectangle).
    PressAndDrag(sheet->Page(0), QPoint(200, 40));
    EXPECT_EQ(dialog_->pos(), start);
    // The same on the holder itself drags it.
    PressAndDrag(dialog_.get(), QPoint(300, 100));
    EXPECT_NE(dialog_->pos(), start);
}

TEST_F(SkinnedControlsTest, SheetShowsTheFirstPageAndTheClickedTabsPage) {
    Show();
    auto* sheet = Find<CSheetCtrlEx>(kSkinSheet, "tabs");
    EXPECT_TRUE(sheet->Page(0)->isVisible());
    EXPECT_FALSE(sheet->Page(1)->isVisible());
    EXPECT_FALSE(sheet->Page(2)->isVisible());
    // Works out to 330 x 81 in a sheet of 340 x 110. The 4 matches a two-pixel border on both
    // sides, as the tab control starts at (2, 2).
    EXPECT_EQ(sheet->Page(0)->geometry(), QRect(3, 23, 340 - 4 - 6, 110 - 4 - 25));
    SaveScreenshot(dialog_->grab().toImage(), QStringLiteral("skinned_window_first_page"));

    QTabBar* tabs = sheet->TabControl();
    // The third page has no controls, and it still has to replace the first one.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_FALSE(sheet->Page(0)->isVisible());
    EXPECT_FALSE(sheet->Page(1)->isVisible());
    EXPECT_TRUE(sheet->Page(2)->isVisible());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_TRUE(sheet->Page(1)->isVisible());
    // The clicked page stays when the sheet is laid out again.
    sheet->resize(330, 110);
    EXPECT_TRUE(sheet->Page(1)->isVisible());
    EXPECT_FALSE(sheet->Page(0)->isVisible());
    SaveScreenshot(dialog_->grab().toImage(), QStringLiteral("skinned_window_second_page"));

    // Enter and Escape inside a page close nothing.
    auto* edit =
        qobject_cast<CEditEx*>(dialog_->FindControl(kSkinEditBox, QStringLiteral("p2_edit")));
    ASSERT_NE(edit, nullptr);
    // The keys go to the inner line edit, where a user's typing would arrive. An ordinary dialog
    // closes on Escape, so both the page and the window are checked afterwards.
    QTest::keyClick(edit->Edit(), Qt::Key_Escape);
    QTest::keyClick(edit->Edit(), Qt::Key_Return);
    EXPECT_TRUE(sheet->Page(1)->isVisible());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST(SheetCtrlExTest, ASheetWithoutPagesShowsOnlyTheTabControl) {
    QWidget owner;
    auto* sheet = new CSheetCtrlEx(&owner);  // owned by owner
    sheet->setGeometry(0, 0, 200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    EXPECT_TRUE(sheet->TabControl()->isVisible());
    EXPECT_EQ(sheet->TabControl()->geometry().topLeft(), QPoint(2, 2));
    // There is no page 3, nor any other: the call must be harmless and leave the count at 0.
    sheet->ShowPage(3);
    EXPECT_EQ(sheet->PageCount(), 0);
    // A null page is refused with false instead of becoming an empty tab.
    EXPECT_FALSE(sheet->AddPage(QStringLiteral("x"), QStringLiteral("X"), nullptr));
}

}  // namespace
