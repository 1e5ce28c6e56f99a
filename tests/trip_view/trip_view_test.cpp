#include "trip_view/trip_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <vector>

#include "common/widget_test_support.h"
#include "controls/register_control_kinds.h"
#include "controls/skin_list_ctrl.h"
#include "controls/trip_timeline.h"
#include "recordings/camera_layout.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"
#include "trip_view/trip_summary_dlg.h"

static ::testing::Environment* const kAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QApplicationEnvironment);

namespace {

const char* const kWindow = R"(<skin width="420" height="200">
  <text name="file_list_fields">trip kind start length</text>
  <control name="file_list" type="listctrl" visible="true" x="10" y="10" width="400"
           height="120" header="true">
    <column width="20"></column><column width="40">Trip</column><column width="40">Kind</column>
    <column width="80">Start</column><column width="60">Length</column>
  </control>
  <control name="trip_timeline" type="timeline" visible="true" x="10" y="140" width="400"
           height="40"/>
</skin>)";

const char* const kTripWindow = R"(<skin width="300" height="200">
  <text name="moment_event">Event recording</text>
  <control name="moment_list" type="listctrl" visible="true" x="0" y="0" width="300"
           height="200" header="true">
    <column width="10"></column><column width="50">At</column><column width="70">Clock</column>
    <column width="100">Moment</column><column width="60">Peak</column>
  </control>
</skin>)";

constexpr uint32_t kUnreadable = 0x0000FF;

// A plain skinned window that hosts the trip view the way the main window does, keeping what
// the view asks of it. Opening a list item tells the view at once, as a player would.
class TripViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSkinControlKinds();
        window_ = std::make_unique<CSkinDialog>(CSkinDialog::kSkinTemplateId);
        window_->InitDialog();
        ASSERT_TRUE(window_->LoadSkinText(QString::fromUtf8(kWindow)));
        TripViewHost host;
        host.window = window_.get();
        host.list = [this] { return List(); };
        host.timeline = [this] {
            return qobject_cast<CTripTimeline*>(
                window_->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
        };
        host.speedUnit = [] { return 0u; };
        host.isMarkedUnreadable = [this](int recording) { return recording == unreadable_; };
        host.unreadableColour = [] { return kUnreadable; };
        host.stepToItem = [this](int item) {
            steps_.push_back(item);
            view_->OnOpened(List()->GetItemValue(item), 10000);
        };
        host.seek = [this](int32_t positionMs) { seeks_.push_back(positionMs); };
        view_ = std::make_unique<CTripView>(std::move(host));
        view_->AttachSkin();

        // One drive of three recordings ten seconds apart, the third an event, and one of the
        // evening; the list shows them newest first, as a list sorted by the user may.
        paths_ = {QStringLiteral("/c/RECORD/NORMAL/20260314_083000_F.mp4"),
                  QStringLiteral("/c/RECORD/NORMAL/20260314_083010_F.mp4"),
                  QStringLiteral("/c/RECORD/EVENT/20260314_083020_F.mp4"),
                  QStringLiteral("/c/RECORD/NORMAL/20260314_190000_F.mp4")};
        view_->SetRecordings(paths_, CameraLayout());
        CSkinListCtrl* list = List();
        ASSERT_NE(list, nullptr);
        for (int recording = static_cast<int>(paths_.size()) - 1; recording >= 0; --recording) {
            const int item = list->AddItem(view_->ItemTexts(recording, list->ColumnCount()));
            list->SetItemValue(item, recording);
        }
    }
    void TearDown() override {
        view_.reset();
        window_.reset();
    }

    CSkinListCtrl* List() const {
        return qobject_cast<CSkinListCtrl*>(
            window_->FindControl(kSkinListCtrl, QStringLiteral("file_list")));
    }
    // The list item of a recording (the list holds them newest first).
    int ItemOf(int recording) const { return static_cast<int>(paths_.size()) - 1 - recording; }
    void WaitForReading() {
        QElapsedTimer clock;
        clock.start();
        while (view_->Reading() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(view_->Reading());
        QCoreApplication::processEvents();
    }

    std::unique_ptr<CSkinDialog> window_;
    std::unique_ptr<CTripView> view_;
    QStringList paths_;
    int unreadable_ = -1;
    std::vector<int> steps_;
    std::vector<int32_t> seeks_;
};

TEST_F(TripViewTest, ListsTheTripsAndGoesThroughTheHostToATimeOfTheTrip) {
    CSkinListCtrl* list = List();
    EXPECT_EQ(list->GetItemText(ItemOf(0), 1), QStringLiteral("1"));
    EXPECT_EQ(list->GetItemText(ItemOf(2), 1), QStringLiteral("1"));
    EXPECT_EQ(list->GetItemText(ItemOf(2), 2), QStringLiteral("E"));
    EXPECT_EQ(list->GetItemText(ItemOf(2), 3), QStringLiteral("08:30:20"));
    EXPECT_EQ(list->GetItemText(ItemOf(3), 1), QStringLiteral("2"));

    // The first recording plays: the timeline shows the day's trips, the morning's current.
    view_->OnOpened(0, 10000);
    WaitForReading();
    view_->OnPosition(4000);
    const CTripTimeline* timeline = qobject_cast<CTripTimeline*>(
        window_->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
    ASSERT_NE(timeline, nullptr);
    ASSERT_EQ(timeline->Model().trips.size(), 2u);
    EXPECT_EQ(timeline->Model().currentTrip, 0);
    EXPECT_EQ(timeline->Model().trips[0].segments.size(), 3u);
    EXPECT_EQ(view_->CurrentTripOffset(), 4000);

    // A time of the trip in another recording: the host opens that list item, then seeks in it.
    view_->GoTo(view_->CurrentTrip(), 15000);
    EXPECT_EQ(steps_, std::vector<int>{ItemOf(1)});
    EXPECT_EQ(seeks_, std::vector<int32_t>{5000});
    EXPECT_EQ(view_->CurrentRecording(), 1);

    // The next moment is the event recording's start; none comes after it.
    ASSERT_TRUE(view_->GoToMoment(1));
    EXPECT_EQ(steps_, (std::vector<int>{ItemOf(1), ItemOf(2)}));
    EXPECT_EQ(seeks_, (std::vector<int32_t>{5000, 0}));
    EXPECT_FALSE(view_->GoToMoment(1));

    // A trip that is not there goes nowhere.
    view_->GoTo(7, 0);
    EXPECT_EQ(steps_.size(), 2u);
    EXPECT_EQ(seeks_.size(), 2u);
}

TEST_F(TripViewTest, TripColoursKeepTheHostsUnreadableMark) {
    CSkinListCtrl* list = List();
    unreadable_ = 1;
    for (int recording = 0; recording < 3; ++recording) {
        view_->ColourItem(list, ItemOf(recording), recording);
    }
    // The trip column of the first trip in the accent colour, the unreadable row in its mark.
    EXPECT_EQ(list->GetItemColour(ItemOf(0), 1), 0xFF8C2Du);
    EXPECT_EQ(list->GetItemColour(ItemOf(1), 1), kUnreadable);
}

TEST_F(TripViewTest, TheTripWindowGoesToAMomentThroughItsCallback) {
    const std::u16string name = u"trip.xml";
    const std::u16string text = QString::fromUtf8(kTripWindow).toStdU16String();
    std::vector<char16_t> buffer(text.begin(), text.end());
    buffer.push_back(0);
    CSkinResources::Instance().AddDescription(name, std::move(buffer));

    view_->OnOpened(0, 10000);
    WaitForReading();
    view_->OpenSummary();
    CTripSummaryDlg* summary = view_->Summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->parentWidget(), window_.get());
    auto* moments = qobject_cast<CSkinListCtrl*>(
        summary->FindControl(kSkinListCtrl, QStringLiteral("moment_list")));
    ASSERT_NE(moments, nullptr);
    ASSERT_EQ(moments->GetItemCount(), 1);
    EXPECT_EQ(moments->GetItemText(0, 3), QStringLiteral("Event recording"));
    EXPECT_EQ(moments->GetItemText(0, 2), QStringLiteral("08:30:20"));

    summary->OnMomentDoubleClick(0, 0);
    EXPECT_EQ(steps_, std::vector<int>{ItemOf(2)});
    EXPECT_EQ(seeks_, std::vector<int32_t>{0});
    summary->close();
}

}  // namespace
