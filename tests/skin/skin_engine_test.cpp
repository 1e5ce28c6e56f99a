/*
 * Runs the skin engine end to end: a test registers a description as text, loads it into a dialog
 * and then looks at the widgets, ids, painted pixels and delegates that come out. The fixture
 * supplies AddDescription, Picture, Shot and the record of message boxes, while TestDialog counts
 * what reaches its delegates and logs the messages that get past the skin's own filter. The
 * control kinds and the event table are reached through static calls and shared between windows,
 * so tests compare sizes or take their rows back. A description has to be added before LoadSkin,
 * and a control has to be loaded before BindEvent can bind it.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/notify_records.h"
#include "platform/window_message.h"
#include "skin/control_id_pool.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"
#include "skin/monitor.h"
#include "skin/picture_helpers.h"
#include "skin/skin_date_time_picker.h"
#include "skin/skin_dialog.h"
#include "skin/skin_event_table.h"
#include "skin/x_info_tip.h"
#include "skin_widget_fixture.h"

namespace {

// A dialog that records instead of acting. Delegates bound to its methods raise counters or keep
// the last values, and the WindowProc override lists the messages the skin did not consume.
class TestDialog : public CSkinDialog {
public:
    // InitDialog runs in the constructor's body, when the members below are initialised and this
    // class's overrides are in force, so a message sent during start-up is handled properly.
    TestDialog() : CSkinDialog(kSkinTemplateId) { InitDialog(); }

    void OnClick() { ++clicks; }
    void OnDoubleClick() { ++doubleClicks; }
    // Bound to drop-down lists and to sliders alike. lParam is kept raw because it means a widget
    // pointer for the one and a position for the other.
    void OnChange(LPARAM lParam) {
        ++changes;
        lastLParam = lParam;
    }
    // Here lParam carries a pointer to a record. The fields wanted are copied out during the call
    // and the pointer is not kept.
    void OnDateChange(LPARAM lParam) {
        ++changes;
        const auto* change = LParamToPointer<const NMDATETIMECHANGE>(lParam);
        lastYear = change->st.wYear;
        lastCode = change->hdr.code;
    }
    void OnItem(int item, int subItem) {
        lastItem = item;
        lastSubItem = subItem;
    }

    int clicks = 0;
    int doubleClicks = 0;
    int changes = 0;
    LPARAM lastLParam = 0;
    int lastYear = 0;
    int lastCode = 0;
    // Starts at -1 because 0 is a real row and column: the test expects column 0 and must be able
    // to tell it from no call.
    int lastItem = -1;
    int lastSubItem = -1;
    std::vector<UINT> windowProcMessages;

protected:
    // Logs first and then passes the message on, so the window behaves as it would without the
    // log.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        windowProcMessages.push_back(message);
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
};

// A window whose start loads its description as every skinned window's does.
class LoadingDialog : public CSkinDialog {
public:
    // Unlike TestDialog this does not initialise itself on construction; the load happens in
    // OnInitDialog once exec starts the window.
    explicit LoadingDialog(QString name) : CSkinDialog(kSkinTemplateId), name_(std::move(name)) {}

    bool loaded = false;

protected:
    // The base class is initialised first. The result of the load is both kept for the test and
    // returned as the result of the start.
    bool OnInitDialog() override {
        CSkinDialog::OnInitDialog();
        loaded = LoadSkinOrClose(*this, name_);
        return loaded;
    }

private:
    QString name_;
};

// A stand-in window class for a kind whose real class lives with the controls, so that the
// table and the message routing can be tried on its own.
class ScopedPlainRow {
public:
    // Registers a row that makes a plain QWidget for the kind. The kind table is shared by the
    // whole process, so the row must go again when the test ends.
    explicit ScopedPlainRow(int kind) : kind_(kind) {
        SkinControlKindRow row;
        row.kind = kind;
        // The widget gets the context's parent, and by Qt's rules that parent deletes it.
        row.create = [](const SkinControlContext& context) -> QWidget* {
            return new QWidget(context.parent);
        };
        CControlKindTable::Register(std::move(row));
    }
    // Tests declare the row before the dialog, so the dialog is destroyed first and the row
    // outlives the controls made from it.
    ~ScopedPlainRow() { CControlKindTable::Unregister(kind_); }

private:
    int kind_;
};

// QImage::pixel returns colours with an alpha byte. Setting it to opaque lets plain 0xRRGGBB
// values be compared directly, while a pixel that was cut away reads 0.
QRgb Rgb(uint32_t rrggbb) {
    return 0xFF000000u | rrggbb;
}

}  // namespace

using SkinEngineTest = SkinWidgetTest;

TEST_F(SkinEngineTest, ControlsArePlacedAgainstTheMonitorAndCreatedHiddenUnlessVisible) {
    AddDescription(QStringLiteral("place"),
                   QStringLiteral("<skin width='200' height='100'>"
                                  "<control name='edge' type='static' align='right' x='0' "
                                  "width='100' height='20'/>"
                                  "<control name='shown' type='static' visible='TRUE' x='5' "
                                  "y='6' width='30' height='10'>Hi</control>"
                                  "</skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("place")));
    EXPECT_EQ(dialog.size(), QSize(200, 100));
    const QRect monitor = CMonitor::ScreenRect();
    // An empty monitor would make the position check below meaningless, so the test stops here.
    ASSERT_FALSE(monitor.isEmpty());
    QWidget* edge = dialog.FindControl(kSkinStatic, QStringLiteral("edge"));
    ASSERT_NE(edge, nullptr);
    // The control lies at the monitor's right edge even though the window is only 200 wide.
    EXPECT_EQ(edge->geometry(), QRect(monitor.width() - 100, 0, 100, 20));
    EXPECT_TRUE(edge->isHidden());
    QWidget* shown = dialog.FindControl(kSkinStatic, QStringLiteral("shown"));
    ASSERT_NE(shown, nullptr);
    // isHidden tells whether the widget itself was hidden. isVisible would be false for both
    // controls, because the dialog has not been shown.
    EXPECT_FALSE(shown->isHidden());
    EXPECT_EQ(shown->geometry(), QRect(5, 6, 30, 10));
    EXPECT_EQ(static_cast<QLabel*>(shown)->text(), QStringLiteral("Hi"));
    // A control is addressed by name and kind together, as in FindControl.
    dialog.Skin()->ShowControl(QStringLiteral("edge"), kSkinStatic, true);
    EXPECT_FALSE(edge->isHidden());
}

// A description that does not load gives the one fixed box over the window, and the window
// closes by itself (its exec ends without anyone closing it); one that loads gives no box.
TEST_F(SkinEngineTest, AWindowWhoseDescriptionDoesNotLoadSaysSoAndClosesByItself) {
    {
        LoadingDialog window(QStringLiteral("absent"));
        // If the window did not close by itself, exec would never return and the test would hang
        // here.
        EXPECT_NE(window.exec(), IDOK);
        EXPECT_FALSE(window.loaded);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text,
                  QStringLiteral("Fail to load skin xml file.\nReinstall program, please."));
        EXPECT_EQ(boxes_[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes_[0].style, MB_ICONERROR);
        // The box belongs to the window that failed, so it stands over that window.
        EXPECT_EQ(boxes_[0].parent, &window);
    }
    // Clears the record of the first half, so that the empty check below speaks of the second
    // window alone.
    boxes_.clear();
    AddDescription(QStringLiteral("present"), QStringLiteral("<skin width='60' height='40'/>"));
    LoadingDialog window(QStringLiteral("present"));
    // A window that loads stays open, so the test has to end it. The zero timer fires once exec's
    // event loop is running; calling done earlier would come before the loop it should end.
    QTimer::singleShot(0, &window, [&window] { window.done(IDOK); });
    EXPECT_EQ(window.exec(), IDOK);
    EXPECT_TRUE(window.loaded);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(window.size(), QSize(60, 40));
}

TEST_F(SkinEngineTest, KindTableSharedCollectionsRunsAndNames) {
    // The control named dot has no type and is found below as an image button. This row gives that
    // kind a class to build.
    ScopedPlainRow imageButtons(kSkinImgButton);
    AddDescription(
        QStringLiteral("kinds"),
        QStringLiteral("<skin width='300' height='200'>"
                       "<control name='label' type='static'>L</control>"
                       "<control name='r1' type='radio'>one</control>"
                       "<control name='r2' type='Radio'>two</control>"
                       "<control name='r3' type='radio'>three</control>"
                       "<control name='after' type='checkbox'>c</control>"
                       "<control name='second' type='checkbox'>d</control>"
                       "<control name='Play' type='button'>Play</control>"
                       "<control name='pick' type='combobox'><list>a</list><list>b</list>"
                       "<list>c</list></control>"
                       "<control name='dot' x='7' y='8' width='0' height='30'/>"
                       "<control name='gauge' type='speed' width='10' height='10'/>"
                       "</skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("kinds")));
    // Kinds 10-13 share one collection: a radio button is found as a push button too.
    EXPECT_NE(dialog.FindControl(kSkinButton, QStringLiteral("r1")), nullptr);
    // Both look-ups must give the very same widget, not two that share a name.
    EXPECT_EQ(dialog.FindControl(kSkinButton, QStringLiteral("r1")),
              dialog.FindControl(kSkinRadio, QStringLiteral("r1")));
    // Names are case-sensitive, while type names such as 'Radio' are not.
    EXPECT_EQ(dialog.FindControl(kSkinButton, QStringLiteral("play")), nullptr);
    EXPECT_NE(dialog.FindControl(kSkinButton, QStringLiteral("Play")), nullptr);
    // A kind outside the shared collection does not see the name, and a negative kind gives null
    // without reading out of range.
    EXPECT_EQ(dialog.FindControl(18, QStringLiteral("Play")), nullptr);
    EXPECT_EQ(dialog.FindControl(-1, QStringLiteral("Play")), nullptr);

    auto* r1 = qobject_cast<QRadioButton*>(dialog.FindControl(kSkinRadio, QStringLiteral("r1")));
    auto* r2 = qobject_cast<QRadioButton*>(dialog.FindControl(kSkinRadio, QStringLiteral("r2")));
    auto* r3 = qobject_cast<QRadioButton*>(dialog.FindControl(kSkinRadio, QStringLiteral("r3")));
    ASSERT_TRUE(r1 && r2 && r3);
    // The first element of a run of equal kinds starts checked. 'Radio' and 'radio' are one kind,
    // so r2 does not begin a new run.
    EXPECT_TRUE(r1->isChecked());  // the first of a run
    EXPECT_FALSE(r2->isChecked());
    EXPECT_FALSE(r3->isChecked());
    // Clicking the third must clear the first, which shows that the run forms one exclusive group.
    r3->click();
    EXPECT_FALSE(r1->isChecked());  // one run excludes itself
    EXPECT_TRUE(r3->isChecked());
    auto* after =
        qobject_cast<QCheckBox*>(dialog.FindControl(kSkinCheckBox, QStringLiteral("after")));
    auto* second =
        qobject_cast<QCheckBox*>(dialog.FindControl(kSkinCheckBox, QStringLiteral("second")));
    ASSERT_TRUE(after && second);
    EXPECT_TRUE(after->isChecked());  // kind differs from the element before it
    // The element before it is a check box too, so it is not the first of its run and stays clear.
    EXPECT_FALSE(second->isChecked());

    auto* pick =
        qobject_cast<QComboBox*>(dialog.FindControl(kSkinComboBox, QStringLiteral("pick")));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->count(), 3);
    // The first entry is selected after loading, without the description asking for it.
    EXPECT_EQ(pick->currentText(), QStringLiteral("a"));

    QWidget* dot = dialog.FindControl(kSkinImgButton, QStringLiteral("dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->geometry(), QRect(7, 8, 1, 1));  // zero width: 1 x 1 at its place
    // No window class for the speed gauge here: the control is absent.
    EXPECT_EQ(dialog.FindControl(kSkinSpeed, QStringLiteral("gauge")), nullptr);
    // The last element read counts as the previous kind even though no control was made for it.
    EXPECT_EQ(CSkin::PreviousKind(), kSkinSpeed);
}

TEST_F(SkinEngineTest, ANewKindIsItsFactsAndOneRow) {
    // Two kinds the system does not have, sharing one id pool and one collection.
    constexpr int kCalendar = 40;
    constexpr int kWeek = 41;
    // The facts are the kind's number, its type name, the first id of its pool, the pool's length
    // and the kind whose collection it uses. The calendar comes first because the week kind refers
    // to it.
    AddControlKindFacts({kCalendar, u"almanac", 0xF800, 4, kCalendar});
    AddControlKindFacts({kWeek, u"week", 0xF800, 4, kCalendar});
    // Facts that would break the routing or the name spaces are refused.
    EXPECT_FALSE(AddControlKindFacts({kCalendar, u"month", 0xF900, 4, kCalendar}));  // number
    EXPECT_FALSE(AddControlKindFacts({42, u"Almanac", 0xF900, 4, 42}));              // type
    EXPECT_FALSE(AddControlKindFacts({42, u"month", 0xF0F0, 4, 42}));     // in the timelines' ids
    EXPECT_FALSE(AddControlKindFacts({42, u"month", 0xF800, 8, 42}));     // the pool is 4 long
    EXPECT_FALSE(AddControlKindFacts({42, u"month", 0xF900, 4, kWeek}));  // week owns none
    // A refusal leaves nothing behind, so the number 42 is still unknown.
    EXPECT_EQ(FindControlKindFacts(42), nullptr);
    SkinControlKindRow orphan;
    orphan.kind = 43;
    orphan.create = [](const SkinControlContext& context) { return new QWidget(context.parent); };
    CControlKindTable::Register(std::move(orphan));
    EXPECT_EQ(CControlKindTable::Find(43), nullptr) << "a row needs its kind's facts";

    // The rows come after the facts, because a row for a kind without facts is dropped.
    ScopedPlainRow calendars(kCalendar);
    ScopedPlainRow weeks(kWeek);
    AddDescription(QStringLiteral("new_kinds"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<control name='month' type='Almanac'/>"
                                  "<control name='days' type='WEEK'/>"
                                  "</skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("new_kinds")));
    QWidget* month = dialog.FindControl(kCalendar, QStringLiteral("month"));
    QWidget* days = dialog.FindControl(kWeek, QStringLiteral("days"));
    ASSERT_NE(month, nullptr);
    ASSERT_NE(days, nullptr);
    // One name space for both kinds, none with the others'.
    EXPECT_EQ(dialog.FindControl(kWeek, QStringLiteral("month")), month);
    EXPECT_EQ(dialog.FindControl(kCalendar, QStringLiteral("days")), days);
    EXPECT_EQ(dialog.FindControl(kSkinImgButton, QStringLiteral("month")), nullptr);
    // Ids from the one pool, inside its range.
    const uint32_t monthId = dialog.Skin()->FindControlId(kCalendar, QStringLiteral("month"));
    const uint32_t daysId = dialog.Skin()->FindControlId(kWeek, QStringLiteral("days"));
    // The pool starts at 0xF800 and is 4 long, so its ids run from 0xF800 to 0xF803.
    EXPECT_GE(monthId, 0xF800u);
    EXPECT_LT(monthId, 0xF804u);
    EXPECT_GE(daysId, 0xF800u);
    EXPECT_LT(daysId, 0xF804u);
    EXPECT_NE(monthId, daysId);
    // The widget carries the id the skin looked up, so a command it sends can be routed back by
    // that number.
    EXPECT_EQ(static_cast<uint32_t>(GetDlgCtrlID(month)), monthId);
}

TEST_F(SkinEngineTest, IdsAreStableForOneWindowAndNewForAnother) {
    AddDescription(QStringLiteral("ids"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<control name='ok' type='button'>OK</control>"
                                  "<control name='cap' type='static'>c</control>"
                                  "<control name='when' type='date'/>"
                                  "</skin>"));
    TestDialog first;
    ASSERT_TRUE(first.LoadSkin(QStringLiteral("ids")));
    const uint32_t ok = first.Skin()->FindControlId(kSkinButton, QStringLiteral("ok"));
    const uint32_t cap = first.Skin()->FindControlId(kSkinStatic, QStringLiteral("cap"));
    const uint32_t when = first.Skin()->FindControlId(kSkinDate, QStringLiteral("when"));
    // Each kind takes ids from its own range, and the range is what lets a command be routed: a
    // button's lies within 0xEA00 to 0xEDFF, a static's within 0xE300 to 0xE3FF.
    EXPECT_GE(ok, 0xEA00u);
    EXPECT_LE(ok, 0xEDFFu);
    EXPECT_GE(cap, 0xE300u);
    EXPECT_LE(cap, 0xE3FFu);
    EXPECT_GE(when, 0xEF00u);
    EXPECT_LE(when, 0xEF4Fu);
    EXPECT_EQ(GetDlgCtrlID(first.FindControl(kSkinButton, QStringLiteral("ok"))), ok);
    // Zero stands for no such control.
    EXPECT_EQ(first.Skin()->FindControlId(kSkinButton, QStringLiteral("none")), 0u);

    ASSERT_TRUE(first.LoadSkin(QStringLiteral("ids")));
    // Loading again into the same window gives the same ids, so delegates bound by id stay valid.
    EXPECT_EQ(first.Skin()->FindControlId(kSkinButton, QStringLiteral("ok")), ok);
    EXPECT_EQ(first.Skin()->FindControlId(kSkinStatic, QStringLiteral("cap")), cap);

    TestDialog second;
    ASSERT_TRUE(second.LoadSkin(QStringLiteral("ids")));
    // The first window is still alive, so its ids are taken. Event keys are built from the id, and
    // a shared one would send a click to the wrong window's delegate.
    EXPECT_NE(second.Skin()->FindControlId(kSkinButton, QStringLiteral("ok")), ok);
}

TEST(ControlIdPool, SameIdPerWindowAndNameAndReuseOnlyOfWindowsThatAreGone) {
    // The range starts at 0x100 and holds two ids, small enough to be used up after two names.
    CControlIdPool pool(0x100, 2);
    // Held by pointer so that the window can go while the pool lives on.
    auto gone = std::make_unique<QObject>();
    QObject alive;
    EXPECT_EQ(pool.Allocate(QStringLiteral("a"), gone.get()), 0x100u);
    EXPECT_EQ(pool.Allocate(QStringLiteral("b"), &alive), 0x101u);
    // Asking again for the same name and window returns the id already given and uses up none.
    EXPECT_EQ(pool.Allocate(QStringLiteral("a"), gone.get()), 0x100u);
    gone.reset();
    // The range is used up: the id of the window that is gone is handed out again.
    EXPECT_EQ(pool.Allocate(QStringLiteral("c"), &alive), 0x100u);
    // Nothing left to reuse: ids still never repeat.
    EXPECT_EQ(pool.Allocate(QStringLiteral("d"), &alive), 0x102u);
    EXPECT_EQ(pool.Allocate(QStringLiteral("b"), &alive), 0x101u);

    // Several windows gone: their ids come back lowest first, each to one new pair only.
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    // The name is the same for two windows, yet each pair gets its own id: 0x103 for one and 0x104
    // for the other.
    EXPECT_EQ(pool.Allocate(QStringLiteral("x"), second.get()), 0x103u);
    EXPECT_EQ(pool.Allocate(QStringLiteral("x"), first.get()), 0x104u);
    // The higher id's window is destroyed last, and the ids still come back in order of number.
    second.reset();
    first.reset();
    QObject later;
    EXPECT_EQ(pool.Allocate(QStringLiteral("p"), &later), 0x103u);
    EXPECT_EQ(pool.Allocate(QStringLiteral("q"), &later), 0x104u);
    // Both freed ids are now taken again, so the third new name gets the next fresh number.
    EXPECT_EQ(pool.Allocate(QStringLiteral("r"), &later), 0x105u);
    // A reused id belongs to its new pair like any other and is found again.
    EXPECT_EQ(pool.Allocate(QStringLiteral("p"), &later), 0x103u);
}

TEST_F(SkinEngineTest, ReloadHidesWhatTheNewDescriptionLacks) {
    Picture(QStringLiteral("dot.bmp"),
            BmpSpec{2, 2, 24, true, false, 0, [](int, int) { return 0x00FF00u; }});
    AddDescription(QStringLiteral("full"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<text name='t'>T</text><area name='a' width='5' height='5'/>"
                                  "<image name='i' src='dot.bmp' visible='true'/>"
                                  "<control name='p' type='static' visible='true'/>"
                                  "<control name='q' type='static' visible='true'/>"
                                  "<group width='10' height='10'/></skin>"));
    AddDescription(QStringLiteral("less"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<control name='p' type='static' visible='true' x='50'/>"
                                  "</skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("full")));
    QWidget* p = dialog.FindControl(kSkinStatic, QStringLiteral("p"));
    QWidget* q = dialog.FindControl(kSkinStatic, QStringLiteral("q"));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(dialog.Skin()->Items().Groups().size(), 1u);

    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("less")));
    // The widget is kept and moved, not built anew, so pointers and bindings to it stay valid over
    // a reload.
    EXPECT_EQ(dialog.FindControl(kSkinStatic, QStringLiteral("p")), p);  // reused
    EXPECT_FALSE(p->isHidden());
    EXPECT_EQ(p->x(), 50);
    // A control the new description lacks is hidden but not destroyed, and it can still be found
    // and shown.
    EXPECT_EQ(dialog.FindControl(kSkinStatic, QStringLiteral("q")), q);  // still found
    EXPECT_TRUE(q->isHidden());
    CSkinItems& items = dialog.Skin()->Items();
    // Texts, areas and images follow the same rule with a flag: the record stays and is marked
    // inactive.
    ASSERT_NE(items.FindText(QStringLiteral("t")), nullptr);
    EXPECT_FALSE(items.FindText(QStringLiteral("t"))->active);
    EXPECT_FALSE(items.FindArea(QStringLiteral("a"))->active);
    EXPECT_FALSE(items.FindImage(QStringLiteral("i"))->active);
    // Groups are not kept as inactive records; the list holds only those of the latest
    // description.
    EXPECT_TRUE(items.Groups().empty());
    // The look-up by name ignores the active flag, so the old text is still returned.
    EXPECT_EQ(dialog.FindText(QStringLiteral("t")), QStringLiteral("T"));
}

TEST_F(SkinEngineTest, AReloadedDropDownListHasItsDescriptionsEntriesOnce) {
    const QString two = QStringLiteral(
        "<skin width='100' height='100'><control name='pick' type='combobox' visible='true'>"
        "<list>a</list><list>b</list></control></skin>");
    AddDescription(QStringLiteral("two"), two);
    // replace changes the string it is called on, so it works on a copy and leaves the first
    // description as it was.
    AddDescription(QStringLiteral("three"),
                   QString(two).replace(QStringLiteral("<list>b</list>"),
                                        QStringLiteral("<list>b</list><list>c</list>")));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("two")));
    auto* pick =
        qobject_cast<QComboBox*>(dialog.FindControl(kSkinComboBox, QStringLiteral("pick")));
    ASSERT_NE(pick, nullptr);
    // Moves the selection off the first entry, so that the check after the reload shows it was
    // reset.
    pick->setCurrentIndex(1);
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("two")));
    // The entries are replaced: two and not four, although the combo box is the same widget.
    EXPECT_EQ(pick->count(), 2);
    EXPECT_EQ(pick->currentIndex(), 0);
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("three")));
    ASSERT_EQ(pick->count(), 3);
    EXPECT_EQ(pick->itemText(2), QStringLiteral("c"));
}

TEST_F(SkinEngineTest, FilterConsumesSkinCommandsWhetherBoundOrNot) {
    AddDescription(QStringLiteral("filter"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<control name='ok' type='button' visible='true'>OK</control>"
                                  "</skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("filter")));
    // Nothing bound to 0xE100: consumed all the same, the window never sees it.
    EXPECT_EQ(SendMessage(&dialog, WM_COMMAND, MakeWParam(0xE100, BN_CLICKED), 0), 0);
    EXPECT_EQ(SendMessage(&dialog, WM_COMMAND, MakeWParam(0xE3FF, STN_DBLCLK), 0), 0);
    // The slider message is consumed as well, with an id that the window's one button does not
    // have.
    EXPECT_EQ(SendMessage(&dialog, WM_SLIDER_MOVING, 0x1234, 5), 0);
    EXPECT_TRUE(dialog.windowProcMessages.empty());
    // Outside the ranges, or a code the range does not route: the window's own handling.
    SendMessage(&dialog, WM_COMMAND, MakeWParam(0x0001, BN_CLICKED), 0);
    // The id lies in a skin range, but 5 is not a code that range routes, so the window gets the
    // message after all.
    SendMessage(&dialog, WM_COMMAND, MakeWParam(0xE100, 5), 0);
    SendMessage(&dialog, WM_APP + 4, 0, 0);
    // The whole list is compared, so order and number count, and the consumed messages above must
    // not appear in it.
    EXPECT_EQ(dialog.windowProcMessages, (std::vector<UINT>{WM_COMMAND, WM_COMMAND, WM_APP + 4}));

    // Binding a change to a static, or anything to an absent control, binds nothing.
    const size_t before = CSkinEventTable::Size();
    // 'ok' is a button, so looking it up as a static finds nothing to bind.
    dialog.BindEvent(QStringLiteral("ok"), kSkinStatic, kSkinEventChange, &dialog,
                     &TestDialog::OnChange);
    // The control exists, but a button has no change event, so this too is left out.
    dialog.BindEvent(QStringLiteral("ok"), kSkinButton, kSkinEventChange, &dialog,
                     &TestDialog::OnChange);
    dialog.BindEvent(QStringLiteral("absent"), kSkinButton, kSkinEventClick, &dialog,
                     &TestDialog::OnClick);
    EXPECT_EQ(CSkinEventTable::Size(), before);
}

TEST_F(SkinEngineTest, ClicksDoubleClicksAndChangesReachTheirDelegates) {
    ScopedPlainRow lists(kSkinListCtrl);
    ScopedPlainRow sliders(kSkinSlider);
    AddDescription(
        QStringLiteral("route"),
        QStringLiteral("<skin width='300' height='200'>"
                       "<control name='go' type='button' visible='true' width='60' "
                       "height='20'>Go</control>"
                       "<control name='label' type='static' notify='true' visible='true' "
                       "y='30' width='60' height='20'>L</control>"
                       "<control name='mute' type='static' visible='true' y='60' "
                       "width='60' height='20'>M</control>"
                       "<control name='pick' type='combobox' visible='true' y='90' "
                       "width='80' height='120'><list>a</list><list>b</list></control>"
                       "<control name='day' type='date' visible='true' x='100' "
                       "width='100' height='22'/>"
                       "<control name='files' type='listctrl'/>"
                       "<control name='vol' type='slider'/>"
                       "</skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("route")));
    // Binding looks the control up by name and kind, so it has to follow the load.
    dialog.BindEvent(QStringLiteral("go"), kSkinButton, kSkinEventClick, &dialog,
                     &TestDialog::OnClick);
    dialog.BindEvent(QStringLiteral("label"), kSkinStatic, kSkinEventDoubleClick, &dialog,
                     &TestDialog::OnDoubleClick);
    dialog.BindEvent(QStringLiteral("pick"), kSkinComboBox, kSkinEventChange, &dialog,
                     &TestDialog::OnChange);
    dialog.BindEvent(QStringLiteral("files"), kSkinListCtrl, kSkinEventDoubleClick, &dialog,
                     &TestDialog::OnItem);
    dialog.show();
    // The mouse and key events below go to real widgets, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    QTest::mouseClick(dialog.FindControl(kSkinButton, QStringLiteral("go")), Qt::LeftButton);
    EXPECT_EQ(dialog.clicks, 1);

    QWidget* label = dialog.FindControl(kSkinStatic, QStringLiteral("label"));
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_EQ(dialog.doubleClicks, 1);
    // A static without notify lets its clicks go to the window beneath.
    QTest::mouseDClick(dialog.FindControl(kSkinStatic, QStringLiteral("mute")), Qt::LeftButton);
    // The count is unchanged: the second double click has not reached the label's delegate.
    EXPECT_EQ(dialog.doubleClicks, 1);

    auto* pick =
        qobject_cast<QComboBox*>(dialog.FindControl(kSkinComboBox, QStringLiteral("pick")));
    EXPECT_LT(pick->height(), 120);  // the dropped list's part of the height is not the box's
    // Key events act on the focused widget, so the box needs the focus before the arrow key moves
    // it to 'b'.
    pick->setFocus();
    QTest::keyClick(pick, Qt::Key_Down);
    EXPECT_EQ(dialog.changes, 1);
    // For a drop-down list the delegate receives the widget itself as lParam.
    EXPECT_EQ(dialog.lastLParam, PointerToLParam(pick));
    EXPECT_EQ(pick->currentText(), QStringLiteral("b"));

    // A date picker's change hands over the record with the new value.
    auto* day =
        qobject_cast<CSkinDateTimePicker*>(dialog.FindControl(kSkinDate, QStringLiteral("day")));
    ASSERT_NE(day, nullptr);
    // Bound before the value is set, so that the check below shows silence with a delegate in
    // place.
    dialog.BindEvent(QStringLiteral("day"), kSkinDate, kSkinEventChange, &dialog,
                     &TestDialog::OnDateChange);
    day->SetSystemTime(QDateTime(QDate(2023, 5, 17), QTime(8, 0)));
    EXPECT_EQ(dialog.changes, 1);  // set by the owner: not reported
    day->setFocus();
    // Stepping up with the year section current adds one year to 2023. That is a change by the
    // user, which is reported.
    day->setCurrentSection(QDateTimeEdit::YearSection);
    QTest::keyClick(day, Qt::Key_Up);
    EXPECT_EQ(dialog.changes, 2);
    EXPECT_EQ(dialog.lastYear, 2024);
    EXPECT_EQ(dialog.lastCode, DTN_DATETIMECHANGE);

    // A list activation on row 3, column 0.
    QWidget* files = dialog.FindControl(kSkinListCtrl, QStringLiteral("files"));
    // The record is filled the way the control would do it. The id in the header picks the control
    // and the code picks the event.
    NMITEMACTIVATE activate;
    activate.hdr.hwndFrom = files;
    activate.hdr.idFrom = GetDlgCtrlID(files);
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = 3;
    activate.iSubItem = 0;
    SendMessage(&dialog, WM_NOTIFY, activate.hdr.idFrom, PointerToLParam(&activate));
    EXPECT_EQ(dialog.lastItem, 3);
    EXPECT_EQ(dialog.lastSubItem, 0);

    // Both slider messages reach the click delegate with the position.
    dialog.BindEvent(QStringLiteral("vol"), kSkinSlider, kSkinEventClick, &dialog,
                     &TestDialog::OnChange);
    const uint32_t vol = dialog.Skin()->FindControlId(kSkinSlider, QStringLiteral("vol"));
    // Posted messages wait in the queue until processEvents runs. They arrive in the order posted,
    // so 42 is the value left at the end.
    PostMessage(&dialog, WM_SLIDER_MOVING, vol, 41);
    PostMessage(&dialog, WM_SLIDER_MOVED, vol, 42);
    QCoreApplication::processEvents();
    // One change from the list, one from the date picker and two from the slider make 4.
    EXPECT_EQ(dialog.changes, 4);
    EXPECT_EQ(dialog.lastLParam, 42);
    // Everything sent in this test was taken by the skin, so none of it reached the window's own
    // handling.
    EXPECT_TRUE(dialog.windowProcMessages.empty());
}

TEST_F(SkinEngineTest, DelegatesGoWithTheWindowThatBoundThem) {
    AddDescription(QStringLiteral("gone"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<control name='ok' type='button'>OK</control></skin>"));
    // Held by pointer so that the window can be destroyed in the middle of the test.
    auto dialog = std::make_unique<TestDialog>();
    ASSERT_TRUE(dialog->LoadSkin(QStringLiteral("gone")));
    dialog->BindEvent(QStringLiteral("ok"), kSkinButton, kSkinEventClick, dialog.get(),
                      &TestDialog::OnClick);
    // The id and key are taken before the window goes, since the skin that knows them goes with
    // it.
    const uint32_t id = dialog->Skin()->FindControlId(kSkinButton, QStringLiteral("ok"));
    const uint32_t key = CSkinEventTable::Key(id, BN_CLICKED);
    ASSERT_NE(CSkinEventTable::Find(key), nullptr);
    dialog.reset();
    // A delegate left behind would call into a destroyed window, so the window's entries must be
    // gone by now.
    EXPECT_EQ(CSkinEventTable::Find(key), nullptr);
    // The same command reaching another window now calls nothing (and does not crash).
    TestDialog other;
    // The id still lies in the button range, so the message is consumed and gives 0 though no
    // delegate is left.
    EXPECT_EQ(SendMessage(&other, WM_COMMAND, MakeWParam(id, BN_CLICKED), 0), 0);
}

TEST_F(SkinEngineTest, SkinMessageBoxTakesItsTextsFromTheDescription) {
    AddDescription(QStringLiteral("texts"),
                   QStringLiteral("<skin width='10' height='10'>"
                                  "<text name='err'>Could not\\\\nread</text>"
                                  "<text name='err_title'>Error</text></skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("texts")));
    // The arguments are names of texts in the description. If the message's text is missing, no
    // box is shown and the result is -1.
    EXPECT_EQ(dialog.Skin()->SkinMessageBox(&dialog, QStringLiteral("missing"),
                                            QStringLiteral("err_title"), MB_OK),
              -1);
    EXPECT_TRUE(boxes_.empty());
    // The answer the fixture gives to the next box; it must come back unchanged as the result.
    boxAnswer_ = IDRETRY;
    EXPECT_EQ(
        dialog.Skin()->SkinMessageBox(&dialog, QStringLiteral("err"), QStringLiteral("err_title"),
                                      MB_RETRYCANCEL | MB_ICONERROR),
        IDRETRY);
    ASSERT_EQ(boxes_.size(), 1u);
    // The line break comes from the doubled backslash in the description, turned while parsing.
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Could not\nread"));
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes_[0].style, MB_RETRYCANCEL | MB_ICONERROR);
    EXPECT_EQ(boxes_[0].parent, &dialog);
}

// The description's "tooltip_hide_delay" text keeps the window's tips up that many ticks of
// 100 ms; without it, or with no usable number, the usual ten.
TEST_F(SkinEngineTest, TheDescriptionMayKeepItsTipsUpLonger) {
    struct Case {
        const char* text;  // null: no such text
        int ticks;
    };
    const Case cases[] = {{"60", 60}, {nullptr, 10}, {"soon", 10}, {"45", 45}};
    // One window goes through all the cases, so the step from 60 ticks to no text also checks that
    // the usual ten come back on a reload.
    TestDialog dialog;
    for (const Case& c : cases) {
        // Two cases expect 10 ticks; the added letter keeps their description names apart.
        const QString name = QStringLiteral("tips%1").arg(c.ticks) + (c.text ? "t" : "n");
        AddDescription(name, QStringLiteral("<skin width='10' height='10'>%1</skin>")
                                 .arg(c.text ? QStringLiteral("<text name='tooltip_hide_delay'>%1"
                                                              "</text>")
                                                   .arg(QString::fromLatin1(c.text))
                                             : QString()));
        ASSERT_TRUE(dialog.LoadSkin(name)) << name.toStdString();
        ASSERT_NE(dialog.Skin()->Tooltip(), nullptr);
        EXPECT_EQ(dialog.Skin()->Tooltip()->Phases().HideDelayTicks(), c.ticks)
            << (c.text ? c.text : "none");
    }
}

TEST_F(SkinEngineTest, ShapedWindowPaintsGroupsAndImagesOverItsBackground) {
    // A disc on magenta, 24-bit; an 8-bit cross whose magenta is cut out; a 32-bit picture.
    Picture(QStringLiteral("bg.bmp"), BmpSpec{160, 100, 24, true, false, 0, [](int x, int y) {
                                                  const int dx = x - 80, dy = y - 50;
                                                  // An ellipse with half-axes 80 and 50, scaled to
                                                  // whole numbers: 160000 / 80² = 25 and 160000 / 50²
                                                  // = 64. It touches the edges of the 160 x 100
                                                  // picture, so the corners are cut away.
                                                  return dx * dx * 25 + dy * dy * 64 <= 80 * 80 * 25
                                                             ? 0x203080u
                                                             : kRgbMagenta;
                                              }});
    Picture(QStringLiteral("cross.bmp"),
            BmpSpec{21, 21, 8, true, false, 0,
                    [](int x, int y) { return x == 10 || y == 10 ? 0xFFFF00u : kRgbMagenta; }});
    Picture(QStringLiteral("tile.bmp"),
            BmpSpec{10, 10, 32, true, false, 0, [](int, int) { return 0x00FF00u; }});
    AddDescription(QStringLiteral("shaped"),
                   QStringLiteral("<skin src='bg.bmp' transcolor='' width='0'>"
                                  "<area name='drag' x='0' y='0' width='160' height='20'/>"
                                  "<image name='cross' src='cross.bmp' x='70' y='40' "
                                  "transcolor='#FF00FF' visible='true'/>"
                                  "<image name='hidden' src='tile.bmp' x='10' y='10'/>"
                                  "<group x='20' y='40' width='20' height='20' "
                                  "backcolor='#FFFFFF' src='tile.bmp'/>"
                                  "<text name='title'>Shaped</text></skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("shaped")));
    EXPECT_EQ(dialog.size(), QSize(160, 100));  // width 0: the picture's size
    // The text named 'title' becomes the window's title without any call from the test.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Shaped"));
    EXPECT_TRUE(dialog.IsShaped());
    dialog.show();  // the shape is cut by the time the window shows
    EXPECT_TRUE(dialog.mask().contains(QPoint(80, 50)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(1, 1)));
    // The area named 'drag' sets the part of the window that can be dragged.
    EXPECT_EQ(dialog.DragRect(), (SkinRect{0, 0, 160, 20}));
    const QImage shot = Shot(dialog, QStringLiteral("shaped_window"));
    // Rgb is not used here, because a pixel outside the shape has no alpha either.
    EXPECT_EQ(shot.pixel(1, 1), 0u);               // cut away
    EXPECT_EQ(shot.pixel(60, 30), Rgb(0x203080));  // background
    // The cross starts at (70, 40), so this is its pixel (10, 5), on the upright bar.
    EXPECT_EQ(shot.pixel(80, 45), Rgb(0xFFFF00));  // the cross
    // Pixel (5, 5) of the cross lies on neither bar.
    EXPECT_EQ(shot.pixel(75, 45), Rgb(0x203080));  // its magenta left out
    // The 10 x 10 picture is centred in the 20 x 20 group at (25, 45), so it covers (30, 50) but
    // not (21, 41).
    EXPECT_EQ(shot.pixel(30, 50), Rgb(0x00FF00));  // group picture, centred
    EXPECT_EQ(shot.pixel(21, 41), Rgb(0xFFFFFF));  // group colour around it
    EXPECT_EQ(shot.pixel(12, 12), 0u);             // hidden image: not drawn (cut)
}

TEST_F(SkinEngineTest, RootBackgroundColourHidesThePicture) {
    Picture(QStringLiteral("bg.bmp"),
            BmpSpec{40, 30, 24, true, false, 0, [](int, int) { return 0x0000FFu; }});
    AddDescription(QStringLiteral("filled"),
                   QStringLiteral("<skin src='bg.bmp' backcolor='#00FF00' autosize='true' "
                                  "width='400' height='300'/>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("filled")));
    // With autosize the picture's 40 x 30 wins over the width and height given, even though the
    // picture itself is not seen.
    EXPECT_EQ(dialog.size(), QSize(40, 30));
    const QImage shot = Shot(dialog, QStringLiteral("root_backcolor"));
    EXPECT_EQ(shot.pixel(5, 5), Rgb(0x00FF00));
    // The far corner shows that the colour fills the whole window.
    EXPECT_EQ(shot.pixel(39, 29), Rgb(0x00FF00));
}

TEST_F(SkinEngineTest, AllTransparentBackgroundShowsNothing) {
    Picture(QStringLiteral("clear.bmp"),
            BmpSpec{20, 20, 24, true, false, 0, [](int, int) { return kRgbMagenta; }});
    AddDescription(QStringLiteral("clear"),
                   QStringLiteral("<skin src='clear.bmp' transcolor='#FF00FF'/>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("clear")));
    // Shaped with an empty region is a state of its own: the picture did give a shape, and it has
    // no pixels. Do not take an empty region to mean that there is no shape.
    EXPECT_TRUE(dialog.IsShaped());
    EXPECT_TRUE(dialog.WindowRegion().isEmpty());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // ASSERT ends the test at the first pixel that fails, which avoids up to 400 messages.
            ASSERT_FALSE(dialog.mask().contains(QPoint(x, y)));
        }
    }
}

TEST_F(SkinEngineTest, BrokenDescriptionsMissingPicturesAndUnknownNames) {
    TestDialog dialog;
    const QSize before = dialog.size();
    EXPECT_FALSE(dialog.LoadSkin(QStringLiteral("no_such_window")));
    EXPECT_EQ(dialog.size(), before);  // left as it was

    // Cut off in the middle of an element: what came before is built.
    EXPECT_FALSE(dialog.LoadSkinText(
        QStringLiteral("<skin width='200' height='100' src='missing.bmp' transcolor=''>"
                       "<image name='lost' src='missing.bmp' visible='true'/>"
                       "<control name='ok' type='button' visible='true'>OK</control>"
                       "<control name='cut' type='static' x='")));
    EXPECT_NE(dialog.FindControl(kSkinButton, QStringLiteral("ok")), nullptr);
    // With no picture to measure, the size comes from the width and height of the root.
    EXPECT_EQ(dialog.size(), QSize(200, 100));
    EXPECT_EQ(dialog.Background(), nullptr);
    EXPECT_FALSE(dialog.IsShaped());  // no picture to cut a shape from
    // An image whose file cannot be loaded the first time gets no record at all.
    EXPECT_EQ(dialog.Skin()->Items().FindImage(QStringLiteral("lost")), nullptr);
    Shot(dialog, QStringLiteral("broken_description"));

    // An image that exists already keeps its place without a picture when its file goes.
    Picture(QStringLiteral("dot.bmp"),
            BmpSpec{3, 3, 24, true, false, 0, [](int, int) { return 0x112233u; }});
    EXPECT_TRUE(dialog.LoadSkinText(QStringLiteral(
        "<skin width='50' height='50'><image name='dot' src='dot.bmp' visible='true'/></skin>")));
    ASSERT_NE(dialog.Skin()->Items().FindImage(QStringLiteral("dot")), nullptr);
    // The description gives no size for the image, so the rectangle takes the picture's 3 x 3.
    EXPECT_EQ(dialog.Skin()->Items().FindImage(QStringLiteral("dot"))->rect,
              (SkinRect{0, 0, 3, 3}));
    EXPECT_TRUE(dialog.LoadSkinText(QStringLiteral(
        "<skin width='50' height='50'><image name='dot' src='gone.bmp' visible='true'/></skin>")));
    const CSkinImage* dot = dialog.Skin()->Items().FindImage(QStringLiteral("dot"));
    ASSERT_NE(dot, nullptr);
    // The record may stand without a picture, so code that uses an image has to check its bitmap
    // for null.
    EXPECT_EQ(dot->bitmap, nullptr);
    dialog.repaint();

    // Text that is not XML at all builds an empty window.
    EXPECT_FALSE(dialog.LoadSkinText(QStringLiteral("\x01\x02 not xml <<<")));
}

TEST_F(SkinEngineTest, DraggingFollowsTheDragRectangle) {
    AddDescription(QStringLiteral("whole"), QStringLiteral("<skin width='120' height='80'/>"));
    AddDescription(QStringLiteral("nodrag"),
                   QStringLiteral("<skin width='120' height='80'>"
                                  "<area name='drag' x='10' y='10'/></skin>"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("whole")));
    // Without an area named 'drag' the whole window can be dragged.
    EXPECT_EQ(dialog.DragRect(), (SkinRect{0, 0, 120, 80}));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Where the window stands once the platform has placed it.
    auto settledPos = [&]() {
        QCoreApplication::processEvents();
        return dialog.pos();
    };
    QPoint start = settledPos();

    auto press = [&](QPoint at) { QTest::mousePress(&dialog, Qt::LeftButton, {}, at); };
    // Builds the move by hand so that it carries the left button as held and no button as changed.
    // The global point is worked out from where the window stands at that moment.
    auto moveHeld = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, dialog.mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
    };
    press(QPoint(50, 40));
    moveHeld(QPoint(52, 42));
    moveHeld(QPoint(72, 62));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(72, 62));
    // The distance counts from the first held move at (52, 42), not from the press at (50, 40): 72
    // - 52 = 20.
    EXPECT_EQ(settledPos(), start + QPoint(20, 20));

    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("nodrag")));
    EXPECT_EQ(dialog.DragRect(), (SkinRect{10, 10, 10, 10}));  // zero size: never dragged
    start = settledPos();
    // Pressed exactly on the rectangle's corner: a rectangle with no size holds no point, not even
    // this one.
    press(QPoint(10, 10));
    moveHeld(QPoint(12, 12));
    moveHeld(QPoint(40, 40));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(settledPos(), start);

    // A press inside released without moving stays armed: the next held move drags.
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("whole")));
    start = settledPos();
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Shrinks the drag rectangle so that the press at (60, 60) falls outside it. Whatever moves
    // the window now comes from the click before, made while the whole window could be dragged.
    dialog.SetDragRect(0, 0, 1, 1);
    press(QPoint(60, 60));
    moveHeld(QPoint(61, 61));
    moveHeld(QPoint(90, 90));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(90, 90));
    EXPECT_NE(settledPos(), start);
}

// Collects the addresses that the desktop would otherwise be asked to open. Q_OBJECT and the slot
// are needed because setUrlHandler calls the method by its name; the moc file included at the end
// of this source provides for that.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

// A skin's links open web pages only: a file it names, even in its own folder, could be a
// program the desktop would start.
TEST_F(SkinEngineTest, LinkAreasOpenWebAddressesButNoFiles) {
    AddDescription(QStringLiteral("links"),
                   QStringLiteral("<skin width='100' height='100'>"
                                  "<area name='help' x='10' y='10' width='20' height='20' "
                                  "href='doc\\\\help.html'/>"
                                  "<area name='web' x='50' y='10' width='20' height='20' "
                                  "href='https://example.org/a b'/>"
                                  "<area name='plain' x='10' y='50' width='20' height='20'/>"
                                  "</skin>"));
    LinkCatcher catcher;
    // Both schemes are caught, so an attempt to open the file would be recorded here and would not
    // reach the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    TestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(QStringLiteral("links")));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseMove(&dialog, QPoint(15, 15));
    // The hand cursor shows over any area with a link, also over one whose link will not be
    // opened.
    EXPECT_EQ(dialog.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&dialog, QPoint(15, 55));
    // An area without an href is no link, so the cursor goes back.
    EXPECT_NE(dialog.cursor().shape(), Qt::PointingHandCursor);
    // Three clicks, on the file link, the web link and the plain area; one of them may open
    // something.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(15, 15));
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(55, 15));
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(15, 55));
    // The catcher is a local object, so the handlers are taken back before the ASSERT below, which
    // may leave the function.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1);
    // With exactly one address recorded, the host shows that it was the web link and not the file.
    EXPECT_EQ(catcher.opened[0].host(), QStringLiteral("example.org"));
}

#include "skin_engine_test.moc"
