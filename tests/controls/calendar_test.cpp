/*
 * Tests the calendar from the inside out: day numbers counted from 1 January 1970, the month grid
 * of six weeks built on them, the drawer that maps between cells and points, and the control made
 * from a skin description. Dates pass between these layers as day numbers, so a click is followed
 * from a cell's rectangle to the number that the control reports. The control tests load a skin
 * from a temporary folder that is the current directory meanwhile, then check pixels, the
 * DaysChosen signal and the model.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "controls/calendar_ctrl.h"
#include "controls/register_control_kinds.h"
#include "controls_fixture.h"
#include "platform/control_id.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

namespace {

int64_t Day(int year, int month, int day) {
    return DayNumberOf({year, month, day});
}

TEST(CalendarMonthTest, DayNumbersAndWeekdaysAgreeWithQtsCalendar) {
    const struct {
        CivilDate date;
        int64_t number;
    } known[] = {
        {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},      {{2000, 2, 29}, 11016},
        {{2026, 3, 14}, 20526}, {{1900, 3, 1}, -25508},    {{2100, 2, 28}, 47540},
        {{1, 1, 1}, -719162},   {{9999, 12, 31}, 2932896},
    };
    // Both directions are checked on each pair. Days before 1970 are negative, and years 1 and
    // 9999 are covered as well as the leap day of 2000.
    for (const auto& k : known) {
        EXPECT_EQ(DayNumberOf(k.date), k.number) << k.date.year << "-" << k.date.month;
        EXPECT_EQ(DateOfDayNumber(k.number), k.date) << k.number;
    }
    // Every day of four centuries either side of 1970, against Qt's own calendar.
    const QDate epoch(1970, 1, 1);
    // 146097 is the number of days in 400 Gregorian years, after which the calendar repeats. The
    // step of 13 moves the weekday by six each time, so the samples run through all seven.
    for (int64_t n = -146097; n <= 146097; n += 13) {
        const QDate date = epoch.addDays(n);
        const CivilDate civil = DateOfDayNumber(n);
        ASSERT_EQ(QDate(civil.year, civil.month, civil.day), date) << n;
        // Qt counts Monday as 1 to Sunday as 7, while WeekdayOf starts with Monday as 0.
        ASSERT_EQ(WeekdayOf(n), date.dayOfWeek() - 1) << n;
        ASSERT_EQ(DaysInMonth(civil.year, civil.month), date.daysInMonth()) << n;
    }
}

TEST(CalendarMonthTest, SixWeeksFromTheMondayOnOrBeforeTheFirst) {
    // The first cell is the Monday on or before the 1st. March 2026 starts on a Sunday, so six
    // days of February come first; June 2026 starts on a Monday and needs none.
    const struct {
        int year;
        int month;
        int64_t firstCell;
        int64_t lastDay;
    } cases[] = {
        {2026, 3, Day(2026, 2, 23), Day(2026, 3, 31)},  // the 1st a Sunday
        {2026, 6, Day(2026, 6, 1), Day(2026, 6, 30)},   // the 1st a Monday
        {2024, 2, Day(2024, 1, 29), Day(2024, 2, 29)},  // leap year
    };
    for (const auto& c : cases) {
        const CalendarMonth month(c.year, c.month);
        EXPECT_EQ(month.DayAt(0, 0), c.firstCell) << c.month;
        // The last cell is 5 * 7 + 6 = 41 days after the first, however long the month is.
        EXPECT_EQ(month.DayAt(5, 6), c.firstCell + 41) << c.month;
        EXPECT_EQ(month.LastDay(), c.lastDay) << c.month;
        EXPECT_TRUE(month.Holds(c.lastDay));
        EXPECT_FALSE(month.Holds(c.lastDay + 1));
    }
    // Stepping back from January or on from December has to carry over into the neighbouring year.
    EXPECT_EQ(CalendarMonth(2026, 1).Previous().Year(), 2025);
    EXPECT_EQ(CalendarMonth(2026, 1).Previous().Month(), 12);
    EXPECT_EQ(CalendarMonth(2026, 12).Next().Month(), 1);
    EXPECT_EQ(CalendarMonth::Of(Day(2026, 3, 31)).Month(), 3);
}

TEST(CalendarDrawerTest, AClickGoesToTheDayDrawnThereOrTheArrows) {
    CCalendarDrawer drawer;
    CalendarModel model;
    model.month = CalendarMonth(2026, 3);
    const QSize size(280, 240);
    for (int row = 0; row < CalendarMonth::kWeeks; ++row) {
        for (int column = 0; column < CalendarMonth::kDaysPerWeek; ++column) {
            // Hit testing must agree with the drawing for all 42 cells, including those that show
            // days of the neighbouring months.
            const QRect cell = drawer.CellRect(size, row, column);
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(cell)) << row << column;
            const CalendarHit hit = drawer.HitTest(model, size, cell.center());
            EXPECT_EQ(hit, (CalendarHit{CalendarHit::kDay, model.month.DayAt(row, column)}));
        }
    }
    EXPECT_EQ(drawer.HitTest(model, size, drawer.PreviousRect(size).center()).kind,
              CalendarHit::kPrevious);
    EXPECT_EQ(drawer.HitTest(model, size, drawer.NextRect(size).center()).kind, CalendarHit::kNext);
    // The row of weekday names belongs to the calendar but is not a target for clicks.
    EXPECT_EQ(drawer.HitTest(model, size, drawer.WeekdayRect(size, 3).center()).kind,
              CalendarHit::kNone);
    EXPECT_EQ(drawer.Title(model.month), QStringLiteral("March 2026"));
    drawer.SetMonthNames(QStringList({"a", "b"}));  // not twelve: the English names stay
    EXPECT_EQ(drawer.Title(model.month), QStringLiteral("March 2026"));
}

// The first calendar sets colours, month names and pictures, the second none, so that the defaults
// can be tested beside it. The pictures are named without a folder and are looked up in the
// current directory.
const char* const kDescription = R"(<skin width="300" height="520" backcolor="#303030">
  <control name="calendar" type="calendar" visible="true" x="10" y="10" width="280"
           height="240" backcolor="#102030" drivecolor="#00FF00" transcolor=""
           months="Jan,Feb,Mrz,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov,Dez">
    <day type="event" src="event.bmp"/>
    <next src="next.bmp"/>
  </control>
  <control name="plain" type="calendar" visible="true" x="10" y="260" width="280" height="240"/>
</skin>)";

class CalendarCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSkinControlKinds();
        ASSERT_TRUE(folder_.isValid());
        previousDir_ = QDir::currentPath();
        // Must come before the pictures are written and the skin is loaded, as both use relative
        // names.
        QDir::setCurrent(folder_.path());
        // Red on and above the diagonal, so the lower left part is magenta and has to come out
        // transparent.
        WriteBmp24(QStringLiteral("event.bmp"), 6, 6,
                   [](int x, int y) { return x >= y ? 0x0000FFu : kMagentaRef; });
        WriteBmp24(QStringLiteral("next.bmp"), 12, 12, [](int, int) { return 0xFF0000u; });
        dialog_ = std::make_unique<CSkinDialog>(CSkinDialog::kSkinTemplateId);
        dialog_->InitDialog();
        ASSERT_TRUE(dialog_->LoadSkinText(QString::fromUtf8(kDescription)));
    }
    void TearDown() override {
        // The dialog goes before the directory is put back. The directory belongs to the whole
        // process, and later tests must not be left in a folder that is deleted with the fixture.
        dialog_.reset();
        QDir::setCurrent(previousDir_);
    }
    // Gives null when the control found is not a CCalendarCtrl, which is why the tests assert on
    // the result first.
    CCalendarCtrl* Calendar(const char* name) {
        return qobject_cast<CCalendarCtrl*>(
            dialog_->FindControl(kSkinCalendar, QString::fromLatin1(name)));
    }

    QTemporaryDir folder_;
    QString previousDir_;
    std::unique_ptr<CSkinDialog> dialog_;
};

TEST_F(CalendarCtrlTest, SkinElementDrawsTheDaysAndAClickChoosesOneOrARange) {
    CCalendarCtrl* calendar = Calendar("calendar");
    ASSERT_NE(calendar, nullptr);
    // Only the high byte is compared, since the low byte may differ from control to control.
    EXPECT_EQ(GetDlgCtrlID(calendar) & 0xFF00u, 0xF100u);
    // The flag marks a day with an event. The 15th has it and is still filled in the drive colour,
    // as the pixel checks below show.
    calendar->SetDays({{Day(2026, 3, 14), false}, {Day(2026, 3, 15), true}});
    calendar->ShowMonth(CalendarMonth(2026, 3));
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    EXPECT_EQ(calendar->Drawer().Title(calendar->Model().month), QStringLiteral("Mrz 2026"));

    // Taken before any click, so no chosen day affects the colours checked.
    const QImage shot = calendar->grab().toImage();
    SaveScreenshot(shot, QStringLiteral("calendar"));
    const QRect drive = calendar->DayRect(Day(2026, 3, 14));
    const QRect event = calendar->DayRect(Day(2026, 3, 15));
    const QRect empty = calendar->DayRect(Day(2026, 3, 16));
    ASSERT_FALSE(drive.isEmpty());
    EXPECT_EQ(QColor(shot.pixel(drive.left() + 3, drive.bottom() - 3)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(shot.pixel(empty.left() + 3, empty.bottom() - 3)), QColor(0x10, 0x20, 0x30));
    // The event mark's picture in the top right corner of its day, magenta left out.
    EXPECT_EQ(QColor(shot.pixel(event.right() - 2, event.top() + 2)), QColor(255, 0, 0));
    // This point falls on the transparent part of the event picture, so the day's green fill shows
    // through.
    EXPECT_EQ(QColor(shot.pixel(event.right() - 5, event.top() + 4)), QColor(0, 255, 0));
    // 2 April is drawn in the last week of the March grid, yet it has no rectangle because it lies
    // outside the month shown.
    EXPECT_TRUE(calendar->DayRect(Day(2026, 4, 2)).isEmpty()) << "April's days are not March's";

    QSignalSpy chosen(calendar, &CCalendarCtrl::DaysChosen);
    QTest::mouseClick(calendar, Qt::LeftButton, {}, drive.center());
    // Shift extends from the day clicked before it, so the second signal runs from the 14th to the
    // 20th.
    QTest::mouseClick(calendar, Qt::LeftButton, Qt::ShiftModifier,
                      calendar->DayRect(Day(2026, 3, 20)).center());
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toLongLong(), Day(2026, 3, 14));
    EXPECT_EQ(chosen.at(0).at(1).toLongLong(), Day(2026, 3, 14));
    EXPECT_EQ(chosen.at(1).at(0).toLongLong(), Day(2026, 3, 14));
    EXPECT_EQ(chosen.at(1).at(1).toLongLong(), Day(2026, 3, 20));
    // A range backwards from the anchor, by keyboard.
    QTest::mouseClick(calendar, Qt::LeftButton, {}, drive.center());
    // Up goes back one week, from the 14th to the 7th. The model keeps the earlier day first
    // although the anchor is now the later end.
    QTest::keyClick(calendar, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(calendar->Model().firstChosen, Day(2026, 3, 7));
    EXPECT_EQ(calendar->Model().lastChosen, Day(2026, 3, 14));

    // The skin's arrow picture turns to April; a day of the next month shown in the last week
    // goes to its month.
    QTest::mouseClick(calendar, Qt::LeftButton, {},
                      calendar->Drawer().NextRect(calendar->size()).center());
    EXPECT_EQ(calendar->Model().month.Month(), 4);
    QTest::keyClick(calendar, Qt::Key_PageUp);
    EXPECT_EQ(calendar->Model().month.Month(), 3);
    QTest::mouseClick(calendar, Qt::LeftButton, {},
                      calendar->Drawer().CellRect(calendar->size(), 5, 6).center());
    EXPECT_EQ(calendar->Model().month.Month(), 4);
    // The March grid starts on 23 February, and 41 days later is 5 April. The click both chooses
    // that day and turns the page.
    EXPECT_EQ(chosen.last().at(0).toLongLong(), Day(2026, 4, 5));
}

TEST_F(CalendarCtrlTest, WithoutPicturesEverythingIsDrawnInPlainColours) {
    CCalendarCtrl* plain = Calendar("plain");
    ASSERT_NE(plain, nullptr);
    plain->SetDays({{Day(2026, 3, 15), true}});
    // Choosing a day also shows its month, so no ShowMonth call is needed before the check.
    plain->SetChosen(Day(2026, 3, 15), Day(2026, 3, 15));
    EXPECT_EQ(plain->Model().month.Month(), 3);
    const QImage shot = plain->grab().toImage();
    const QRect day = plain->DayRect(Day(2026, 3, 15));
    const CCalendarDrawer::Colours colours;
    // The 15th is a drive day, an event day and the chosen day at once, so each colour is looked
    // for at a different place within the cell.
    EXPECT_EQ(QColor(shot.pixel(day.left() + 6, day.bottom() - 6)), colours.drive);
    EXPECT_EQ(QColor(shot.pixel(day.right() - 3, day.top() + 4)), colours.event);
    EXPECT_EQ(QColor(shot.pixel(day.left() + 2, day.center().y())), colours.chosen);
}

}  // namespace
