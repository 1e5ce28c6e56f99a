/*
 * Runs a skinned list control inside a real window and checks its columns, sorting, selection,
 * current item, column fitting, sliced filling and drawing. The fixture builds the same
 * four-column list for each test, and its owner window records the notifications the list sends
 * up. Rows carry an integer value beside their texts, so the values read in display order show
 * where each row went. Tests that use the mouse, scroll or grab the window show it first; the
 * others call the control directly, and one paints with the row drawer straight into an image.
 */
#include "controls/skin_list_ctrl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_drawer.h"
#include "controls/skin_list_feeder.h"
#include "controls_fixture.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"

namespace {

// Colours here hold red in the low byte: 0xEACAB6 is red 0xB6, green 0xCA, blue 0xEA, and 0x00FFFF
// is yellow.
class SkinListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.resize(360, 220);
        list_ = new CSkinListCtrl(&owner_);  // owned by owner_
        // The owner gets this id back as wParam of the list's notifications, which the
        // double-click test relies on.
        SetDlgCtrlID(list_, 0xE400);
        list_->setGeometry(10, 10, 300, 180);
        list_->SetHeaderVisible(true);
        list_->textColour = 0xFFFFFF;
        list_->backColour = 0x484848;
        list_->selectedTextColour = 0x000000;
        list_->selectionBackColour = 0xEACAB6;
        list_->Header()->textColour = 0xFFFFFF;
        // Column 0 exists before anything is added, so the first added column is number 1. The
        // widths come to 30 + 90 + 120 = 240, which leaves the 300 wide list spare room for the
        // auto-fit test to fill.
        EXPECT_EQ(list_->AddColumn(QStringLiteral("K"), 30, CSkinListCtrl::kFormatCenter), 1);
        EXPECT_EQ(list_->AddColumn(QStringLiteral("Date"), 90, CSkinListCtrl::kFormatLeft), 2);
        EXPECT_EQ(list_->AddColumn(QStringLiteral("File"), 120, CSkinListCtrl::kFormatRight), 3);
    }

    // Supplies the empty text for column 0 itself, so callers give just the three visible ones. A
    // failed ASSERT in here leaves only this helper; the calling test carries on.
    void Add(const char* kind, const char* date, const char* file, int value) {
        int index = list_->AddItem({QString(), QString::fromLatin1(kind), QString::fromLatin1(date),
                                    QString::fromLatin1(file)});
        ASSERT_GE(index, 0);
        list_->SetItemValue(index, value);
    }

    // Reads the values from the top row down. With each row's value set to its order of adding, a
    // result of {2, 0, 1} means the row added last is now first.
    std::vector<int> Values() const {
        std::vector<int> values;
        values.reserve(static_cast<size_t>(list_->GetItemCount()));
        for (int i = 0; i < list_->GetItemCount(); ++i) {
            values.push_back(list_->GetItemValue(i));
        }
        return values;
    }

    // Column positions, row rectangles and mouse targets are read after this, once the window is
    // on screen and pending layout events have been handled.
    void Show() {
        owner_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
        ProcessEvents();
    }

    // Must outlive the list, which is its child and is deleted with it; list_ is therefore a plain
    // pointer that nobody here deletes.
    MessageRecorder owner_;
    CSkinListCtrl* list_ = nullptr;
};

TEST_F(SkinListCtrlTest, ColumnZeroIsHiddenAndItemsTakeExactlyOneTextPerColumn) {
    EXPECT_EQ(list_->ColumnCount(), 4);
    EXPECT_EQ(list_->Header()->sectionSize(0), 0);
    // Two texts for four columns: the item is refused with -1, and the count of 1 further down
    // shows that nothing of it was kept.
    EXPECT_EQ(list_->AddItem({QString(), QStringLiteral("N")}), -1);
    Add("N", "2010-05-12", "A.MP4", 7);
    EXPECT_EQ(list_->GetItemCount(), 1);
    EXPECT_EQ(list_->GetItemText(0, 3), QStringLiteral("A.MP4"));
    EXPECT_EQ(list_->GetItemColour(0, 2), 0xFFFFFFu);
    // Index 1 is one past the only item, so the call reports false and the value 7 of item 0
    // stays.
    EXPECT_FALSE(list_->SetItemValue(1, 3));
    EXPECT_EQ(list_->GetItemValue(0), 7);
}

TEST_F(SkinListCtrlTest, HeaderClicksSortByTheAddedTextsAndMoveTheMark) {
    list_->SetSortable(true);
    Add("N", "2010-05-12", "B.MP4", 0);
    Add("E", "2010-05-10", "C.MP4", 1);
    Add("P", "2010-05-11", "A.MP4", 2);
    // What a cell shows later does not change the order; the text given at adding does.
    list_->SetItemText(0, 3, QStringLiteral("Z.MP4"));
    list_->SelectItem(1, true);

    // Ascending by the added file names gives A (2), B (0), C (1). Had the displayed Z.MP4 counted
    // for item 0, the order would be 2, 1, 0.
    list_->ClickColumn(3);
    EXPECT_EQ(Values(), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(list_->SortAscending());
    EXPECT_EQ(list_->Header()->SortColumn(), 3);
    // The row selected at index 1 was C.MP4, which the sort moved to index 2.
    EXPECT_EQ(list_->GetSelectedItems(), (std::vector<int>{2}));  // the selection follows

    // A second click on the same column turns the order round: C, B, A.
    list_->ClickColumn(3);
    EXPECT_EQ(Values(), (std::vector<int>{1, 0, 2}));
    EXPECT_FALSE(list_->Header()->SortAscending());

    // Another column starts ascending again, although the last sort was descending: the 10th (1),
    // the 11th (2), the 12th (0).
    list_->ClickColumn(2);
    EXPECT_EQ(Values(), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(list_->Header()->SortAscending());
    EXPECT_EQ(list_->Header()->SortColumn(), 2);
}

TEST_F(SkinListCtrlTest, WithoutSortingAHeaderClickChangesNothing) {
    Add("N", "2", "B", 0);
    Add("E", "1", "A", 1);
    Show();
    QHeaderView* header = list_->Header();
    // Twenty pixels into the date column, well away from its dividers, so the press counts as a
    // click and not as the start of a resize.
    int x = header->sectionViewportPosition(2) + 20;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(Values(), (std::vector<int>{0, 1}));
    list_->SetSortable(true);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    // The same click now sorts the dates "2" and "1" ascending, which swaps the two rows.
    EXPECT_EQ(Values(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(owner_.Of(WM_NOTIFY).empty());  // the column click stays with the list
}

TEST_F(SkinListCtrlTest, CurrentItemIsSetClearedAndIgnoresIndexesOutsideTheList) {
    EXPECT_EQ(list_->GetCurrentItem(), -1);
    Add("N", "1", "A", 0);
    Add("N", "2", "B", 1);
    list_->SetCurrentItem(1);
    EXPECT_EQ(list_->GetCurrentItem(), 1);
    list_->SetCurrentItem(0);
    EXPECT_EQ(list_->GetCurrentItem(), 0);
    list_->SetCurrentItem(-1);
    EXPECT_EQ(list_->GetCurrentItem(), -1);
    // Index 5 of a two-item list leaves the current item at -1, the value it had before the call.
    list_->SetCurrentItem(5);
    EXPECT_EQ(list_->GetCurrentItem(), -1);
}

TEST_F(SkinListCtrlTest, DrawerKeepsTheCurrentColourOnAHighlightedRow) {
    ListItemRecord record;
    record.texts = {QString(), QStringLiteral("MMMM")};
    record.colours = {0xFFFFFF, 0x00FFFF};
    std::vector<QString> cells = record.texts;
    SkinListDrawer drawer;
    drawer.GetColours() = {0x000000, 0xEACAB6, 0x0000FF, 0x484848, 0xC0C0C0};
    std::vector<SkinListDrawer::Column> columns = {{0, 0, Qt::AlignLeft}, {0, 80, Qt::AlignLeft}};
    // Paints one 80 wide row onto a black 100 wide image and counts the pixels that match a colour
    // exactly. Blended glyph edges match none of them, so the checks ask for more than zero and
    // not for a fixed number.
    auto render = [&](bool highlighted, int current) {
        QImage image(100, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        record.current = current;
        QPainter painter(&image);
        SkinListDrawer::Row row{QRect(0, 0, 80, 20), &record, &cells, highlighted, false};
        QFont font;
        font.setPixelSize(14);
        drawer.DrawRow(painter, font, columns, row);
        // The painter has to finish before the image is read.
        painter.end();
        int red = 0, black = 0, yellow = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 80; ++x) {
                QColor c = image.pixelColor(x, y);
                red += c == QColor(255, 0, 0);
                black += c == QColor(0, 0, 0);
                yellow += c == QColor(255, 255, 0);
            }
        }
        return std::tuple{red, black, yellow, image.pixelColor(90, 10)};
    };
    auto [red, black, yellow, beyond] = render(true, 1);
    EXPECT_GT(red, 0);
    // No black inside the row means both that the selection colour covered the whole black
    // background and that the text was not drawn in the black selected-text colour.
    EXPECT_EQ(black, 0);
    EXPECT_EQ(beyond, QColor(0, 0, 0));  // nothing past the last column
    // Highlighted but not current: the text takes the selected-text colour, black, and no red is
    // left.
    auto [red2, black2, yellow2, beyond2] = render(true, 0);
    EXPECT_EQ(red2, 0);
    EXPECT_GT(black2, 0);
    auto [red3, black3, yellow3, beyond3] = render(false, 0);
    EXPECT_GT(yellow3, 0);  // the cell's own colour when not highlighted
}

TEST_F(SkinListCtrlTest, AutoFitMakesTheLastColumnEndAtTheRightEdge) {
    list_->SetAutoFitLastColumn(true);
    Show();
    // Right edge of the last column in viewport coordinates, so it can be compared directly with
    // the viewport's width.
    auto lastRight = [&] {
        QHeaderView* header = list_->Header();
        int last = header->count() - 1;
        return header->sectionViewportPosition(last) + header->sectionSize(last);
    };
    EXPECT_EQ(lastRight(), list_->viewport()->width());
    list_->resize(400, 180);
    ProcessEvents();
    EXPECT_EQ(lastRight(), list_->viewport()->width());

    // Dragging a divider and letting go fits the last column again.
    QHeaderView* header = list_->Header();
    QWidget* strip = header->viewport();
    // The last pixel of column 1, close enough to its edge for the header to take the press as a
    // grab of the divider.
    int divider = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(divider, 5));
    QTest::mouseMove(strip, QPoint(divider + 40, 5));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(divider + 40, 5));
    ProcessEvents();
    EXPECT_GT(header->sectionSize(1), 30);
    EXPECT_EQ(lastRight(), list_->viewport()->width());
}

// A name longer than the fitted last column has room for widens it, and the list scrolls
// sideways far enough to show all of it.
TEST_F(SkinListCtrlTest, AutoFitLastColumnHoldsItsWidestTextAndScrollsToIt) {
    list_->SetAutoFitLastColumn(true);
    Show();
    const QString longName = QStringLiteral("RECORD/PARKING/20260315_113036_F_BACKUP_COPY.MP4");
    ASSERT_GE(
        list_->AddItem({QString(), QStringLiteral("N"), QStringLiteral("2026-03-15"), longName}),
        0);
    ProcessEvents();
    QHeaderView* header = list_->Header();
    const int textWidth = QFontMetrics(list_->font()).horizontalAdvance(longName);
    EXPECT_GT(header->sectionSize(3), textWidth);
    QScrollBar* sideways = list_->horizontalScrollBar();
    // Without a scroll range, setting the bar to its maximum would move nothing and the check
    // below would prove little.
    ASSERT_GT(sideways->maximum(), 0);
    sideways->setValue(sideways->maximum());
    ProcessEvents();
    EXPECT_EQ(header->sectionViewportPosition(3) + header->sectionSize(3),
              list_->viewport()->width());
}

// During continuous playback the selection bar stays on the playing row, until the user picks
// another row; choosing the playing row again makes it follow once more.
TEST_F(SkinListCtrlTest, SelectionFollowsTheCurrentItemUntilTheUserChoosesAnother) {
    list_->SetSelectionFollowsCurrent(true);
    list_->SetSingleSelection(true);
    for (int i = 0; i < 5; ++i) {
        Add("N", "2026-03-14", "A.MP4", i);
    }
    Show();
    // Selection and current item start on the same row, so the moves that follow carry the bar
    // along.
    list_->SelectItem(0, true);
    list_->SetCurrentItem(0);
    list_->SetCurrentItem(1);
    EXPECT_EQ(list_->GetSelectedItems(), std::vector<int>{1});
    EXPECT_EQ(list_->GetFocusItem(), 1);
    list_->SetCurrentItem(-1);  // stopped: the bar stays where it was
    list_->SetCurrentItem(2);
    EXPECT_EQ(list_->GetSelectedItems(), std::vector<int>{2});

    // The user clicks row 4 while row 2 plays: the bar stays on row 4.
    const QRect row4 = list_->visualRect(list_->model()->index(4, 1));
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, row4.center());
    // Row 3 becomes current, but the bar is on the user's row 4 and not on the previous current
    // row 2, so it is left alone.
    list_->SetCurrentItem(3);
    EXPECT_EQ(list_->GetSelectedItems(), std::vector<int>{4});
    list_->SetCurrentItem(4);  // the chosen row plays: follow again from here
    list_->SetCurrentItem(0);
    EXPECT_EQ(list_->GetSelectedItems(), std::vector<int>{0});

    // Without the option the selection is the owner's alone.
    list_->SetSelectionFollowsCurrent(false);
    list_->SetCurrentItem(1);
    EXPECT_EQ(list_->GetSelectedItems(), std::vector<int>{0});
}

// Prepared items go in a slice per turn of the event loop, in order, with their values and
// colours; emptying the list drops what was still to come, and items with the wrong number
// of texts are refused whole.
TEST_F(SkinListCtrlTest, FeederPutsPreparedItemsInSliceBySlice) {
    // Needs a count of at least 2, because record 1 is always given colours. The other records
    // have none and fall back to the list's text colour.
    auto records = [](int count) {
        std::vector<ListItemRecord> items(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            items[static_cast<size_t>(i)].texts = {QString(), QStringLiteral("N"),
                                                   QStringLiteral("2026-03-14"),
                                                   QStringLiteral("F%1.MP4").arg(i)};
            items[static_cast<size_t>(i)].value = 10 * i;
        }
        items[1].colours = {0, 0x00FFFF, 0, 0};
        return items;
    };
    constexpr int kCount = 40000;
    int finished = 0;
    QObject::connect(list_->Feeder(), &CSkinListFeeder::Finished, [&] { ++finished; });
    list_->Feeder()->Start(records(kCount));
    EXPECT_GT(list_->GetItemCount(), 0) << "the first slice goes in at once";
    // Later slices go in from the event loop, so the loop has to be pumped until the feeder stops.
    while (list_->Feeder()->Running()) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(list_->GetItemCount(), kCount);
    for (int i : {0, 1, 777, kCount - 1}) {
        EXPECT_EQ(list_->GetItemText(i, 3), QStringLiteral("F%1.MP4").arg(i));
        EXPECT_EQ(list_->GetItemValue(i), 10 * i);
    }
    EXPECT_EQ(list_->GetItemColour(1, 1), 0x00FFFFu);
    EXPECT_EQ(list_->GetItemColour(2, 1), 0xFFFFFFu) << "the list's text colour where none given";

    list_->DeleteAllItems();
    list_->Feeder()->Start(records(kCount));
    // Empties the list straight after the first slice. Handling events afterwards gives any
    // leftover slice its chance to arrive, and none may.
    list_->DeleteAllItems();
    ProcessEvents();
    EXPECT_EQ(list_->GetItemCount(), 0);
    EXPECT_FALSE(list_->Feeder()->Running());

    std::vector<ListItemRecord> wrong = records(3);
    // Only the third record is a text short, yet the two good ones before it are not added either.
    wrong[2].texts.pop_back();
    EXPECT_EQ(list_->AddItems(std::move(wrong)), -1);
    EXPECT_EQ(list_->GetItemCount(), 0);
}

TEST_F(SkinListCtrlTest, CtrlASelectsEverythingAndIsConsumedEvenWhenEmpty) {
    QKeyEvent empty(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    // Sent by hand so that the accepted flag can be read afterwards. In Qt a widget that does not
    // handle a key ignores the event, so a flag still set means the key was consumed.
    QApplication::sendEvent(list_, &empty);
    EXPECT_TRUE(empty.isAccepted());
    Add("N", "1", "A", 0);
    Add("N", "2", "B", 1);
    Add("N", "3", "C", 2);
    QTest::keyClick(list_, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list_->GetSelectedCount(), 3);
}

TEST_F(SkinListCtrlTest, DoubleClickTellsTheOwnerTheItemAndColumn) {
    for (int i = 0; i < 4; ++i) {
        Add("N", "d", "f", i);
    }
    Show();
    QRect cell = list_->visualRect(list_->model()->index(2, 2));
    QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, cell.center());
    std::vector<MessageRecorder::Entry> doubles;
    for (const auto& e : owner_.Of(WM_NOTIFY)) {
        // A simulated double click also contains ordinary presses and releases, which may send
        // notifications of their own, so only the double-click code is counted.
        if (e.notifyCode == NM_DBLCLK) {
            doubles.push_back(e);
        }
    }
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles[0].wParam, 0xE400u);
    EXPECT_EQ(doubles[0].item, 2);
    EXPECT_EQ(doubles[0].subItem, 2);

    owner_.entries.clear();
    QPoint below(20, list_->viewport()->height() - 3);
    QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, below);
    ASSERT_FALSE(owner_.Of(WM_NOTIFY).empty());
    // The recorder copies the item only for click and double-click codes and leaves 0 otherwise,
    // so -1 must have come from the list itself, meaning no row was hit.
    EXPECT_EQ(owner_.Of(WM_NOTIFY).back().item, -1);
}

TEST_F(SkinListCtrlTest, ScreenshotOfAColouredListWithHeader) {
    list_->SetSortable(true);
    list_->SetAutoFitLastColumn(true);
    list_->SetSingleSelection(true);
    const char* kinds[] = {"N", "E", "P", "N", "E"};
    for (int i = 0; i < 5; ++i) {
        Add(kinds[i], "2010-05-1", QString::asprintf("REC_%02d.MP4", i).toLatin1().constData(), i);
        if (kinds[i][0] == 'E') {
            list_->SetItemColour(i, 1, 0x00FFFF);
        } else if (kinds[i][0] == 'P') {
            list_->SetItemColour(i, 1, 0x00FF00);
        }
    }
    list_->SelectItem(1, true);
    list_->SetCurrentItem(3);
    // The names REC_00 to REC_04 are already ascending, so the click adds the sort mark without
    // moving rows, and the selected row is still at index 1.
    list_->ClickColumn(3);
    Show();
    QImage shot = owner_.grab().toImage();
    SaveScreenshot(shot, QStringLiteral("skin_list"));
    // Below the last row the list's own background shows.
    QPoint empty = list_->mapTo(&owner_, QPoint(5, list_->height() - 4));
    EXPECT_EQ(shot.pixelColor(empty), QColor(0x48, 0x48, 0x48));
    // The selected row is filled with the selection colour across its columns.
    QRect row = list_->visualRect(list_->model()->index(1, 1));
    // Two pixels from the left edge, beside the centred letter, so the fill is sampled and not the
    // text.
    QPoint inRow = list_->viewport()->mapTo(&owner_, QPoint(2, row.center().y()));
    EXPECT_EQ(shot.pixelColor(inRow), QColor(0xB6, 0xCA, 0xEA));
    QPoint header = list_->Header()->mapTo(&owner_, QPoint(5, 2));
    // Neither the fixture nor this test sets this colour, so the check pins what the header draws
    // by itself.
    EXPECT_EQ(shot.pixelColor(header), QColor(0x4C, 0x55, 0x76));
}

}  // namespace
