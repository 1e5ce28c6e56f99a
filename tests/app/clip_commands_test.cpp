// The main window's export and frame commands on real playback of generated recordings with
// the built default skin: the export window, the background export beside playback, the marks
// across a recording boundary, the cancel, and the full-size pictures of "save this frame".

#include "app/clip_commands.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineProfile>
#include <memory>
#include <string>

#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "controls/bitmap_slider.h"
#include "controls/edit_ex.h"
#include "controls/skin_list_ctrl.h"
#include "controls/trip_timeline.h"
#include "demo_recording.h"
#include "export/clip_telemetry.h"
#include "export/export_dlg.h"
#include "password/password_hash.h"
#include "platform/open_link.h"
#include "platform/save_file_dialog.h"
#include "playback/gst_support.h"
#include "playback/recording_source.h"
#include "playback/vrk_player.h"
#include "playback_test_support.h"
#include "recordings/recording_trips.h"
#include "skin/control_kind_table.h"
#include "skin/skin_resources.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/speed_ctrl.h"
#include "telemetry/web_engine_setup.h"
#include "trip_view/trip_view.h"
#include "viewer_fixture.h"

namespace {

// Length of each generated recording. The second one starts at 08:30:03 because the first lasts
// three seconds, so the digits in the file names, the start seconds of the specs and the "3 +" in
// the expected mark texts all have to change together with this value.
constexpr int kRecordingMs = 3000;
// Both limits bound waits that end as soon as their condition holds. They are set well above the
// recordings' three seconds, so a slow machine lengthens a test rather than failing it.
constexpr int kSettleMs = 8000;
constexpr int kExportMs = 60000;

// Runs on names and existing files alone, without a window or a player: a run comes back in time
// order with each rear file paired to its front, and the index tells where the asked recording
// stands in it.
TEST(ClipCommandValues, ConsecutiveRecordingsAreThoseOfTheFolderInOrder) {
    QTemporaryDir dir;
    const QString normal = dir.path() + QStringLiteral("/RECORD/NORMAL/");
    const QString event = dir.path() + QStringLiteral("/RECORD/EVENT/");
    QDir().mkpath(normal);
    QDir().mkpath(event);
    for (const QString& name :
         {normal + "20260314_083000_F.mp4", normal + "20260314_083006_F.mp4",
          normal + "20260314_083006_R.mp4", event + "20260314_083003_F.mp4"}) {
        // Opening for writing is enough to create an empty file, and the destructor closes it at
        // the end of each pass. Nothing below needs content, as the recordings are judged by their
        // names and by whether they exist.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Positions count from 0 in the file name: in 20260314_083006_R.mp4 the date takes 0 to 7, the
    // time 9 to 14, and the camera letter stands at 16.
    RecordingNameLayout layout;
    layout.rearPos = 16;
    layout.rearLen = 1;
    layout.rearMarker = QStringLiteral("R");
    // The newest file comes first and the event file sits in between, so the order expected below
    // can't be a mere copy of the input order.
    const QStringList list = {normal + "20260314_083006_F.mp4", event + "20260314_083003_F.mp4",
                              normal + "20260314_083000_F.mp4"};
    // A place that no run here can have, so a call that leaves the index unwritten shows up in the
    // check for 1.
    size_t index = 99;
    const auto run = ConsecutiveRecordings(list, normal + "20260314_083006_F.mp4", layout, &index);
    ASSERT_EQ(run.size(), 2u);  // the event recording is of another folder
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(run[0].front, (normal + "20260314_083000_F.mp4").toStdString());
    EXPECT_TRUE(run[0].rear.empty());  // its rear file is not there
    EXPECT_EQ(run[1].rear, (normal + "20260314_083006_R.mp4").toStdString());

    // A file that is not in the list stands alone.
    const auto alone = ConsecutiveRecordings(list, event + "elsewhere.mp4", layout, &index);
    ASSERT_EQ(alone.size(), 1u);
    // The index held 1 from the call before, so this also shows that it is written anew for a run
    // of one.
    EXPECT_EQ(index, 0u);

    // A trip runs on into the event folder where the drive did: its run holds both.
    layout.hourPos = 9;
    // Trips need the clock time of each recording, read from the name: in 20260314_083003 the hour
    // is at 9, the minute at 11, the second at 13, the month at 4 and the day at 6.
    layout.hourLen = 2;
    layout.minutePos = 11;
    layout.minuteLen = 2;
    layout.secondPos = 13;
    layout.secondLen = 2;
    layout.yearLen = 4;
    layout.monthPos = 4;
    layout.monthLen = 2;
    layout.dayPos = 6;
    layout.dayLen = 2;
    layout.eventMarker = QStringLiteral("/EVENT/");
    CRecordingTrips trips;
    trips.SetRules(TripRules{}, MomentThresholds{});
    const QStringList drive = {normal + "20260314_083000_F.mp4", event + "20260314_083003_F.mp4"};
    trips.SetRecordings(drive, layout);
    // With 3000 ms the first recording runs from 08:30:00 to 08:30:03, just where the event
    // recording begins. No gap is left, so the two belong to one trip although their folders
    // differ.
    trips.SetDuration(0, 3000);
    trips.SetDuration(1, 3000);
    // Needed before the comparison: two recordings that both got the same negative answer would
    // pass the equality without being in a trip.
    ASSERT_GE(trips.TripOf(1), 0);
    ASSERT_EQ(trips.TripOf(0), trips.TripOf(1));
    const auto tripRun = TripRecordings(trips, trips.TripOf(1), 1, layout, &index);
    ASSERT_EQ(tripRun.size(), 2u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(tripRun[1].front, drive[1].toStdString());
    // The drive has recordings 0 and 1 only; a recording that isn't in the trip gives an empty
    // run, unlike ConsecutiveRecordings, which returns the unlisted file by itself.
    EXPECT_TRUE(TripRecordings(trips, trips.TripOf(1), 7, layout, &index).empty());

    // 75400 ms is 75 whole seconds, thus 1 minute and 15 seconds; the remaining 400 ms are
    // dropped, not rounded.
    EXPECT_EQ(ClipFileName(QStringLiteral("/c/20260314_083006_F.mp4"), 75400),
              QStringLiteral("20260314_083006_F_01m15s.mp4"));
    EXPECT_EQ(RearFramePath(QStringLiteral("/p/frame.png")), QStringLiteral("/p/frame_rear.png"));
}

// Returns a value, so it can't use the ASSERT macros. When probing fails the test is marked as
// failed but goes on with a default layout, and the caller's own checks then work on that.
RecordingLayout Probe(const QString& path) {
    RecordingLayout layout;
    EXPECT_TRUE(CRecordingSource::Probe(path.toStdString(), 5000, &layout));
    return layout;
}

// Fixture with two lifetimes. The program folder and the recordings are static, built once and
// shared, so tests must leave the recordings as they are; the settings name, the recorded boxes
// and the out folder belong to one test, and clips and pictures are to be written into that out
// folder.
class ClipCommandsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureGstInitialised());
        // The static folders are not released at the end of the suite, so when the tests are
        // repeated in one process the recordings of the first round are used again.
        if (card_ != nullptr) {
            return;
        }
        program_ = std::make_unique<QTemporaryDir>();
        MakeDefaultSkinProgramFolder(program_->path());
        // A fatal failure in a helper returns from that helper only. Without this check the set-up
        // would go on to write recordings for a program folder that isn't complete.
        if (HasFatalFailure()) {
            return;
        }

        // Two consecutive recordings of one drive, each with its rear file.
        card_ = std::make_unique<QTemporaryDir>();
        const QString folder = card_->path() + QStringLiteral("/RECORD/NORMAL");
        QDir().mkpath(folder);
        std::string error;
        for (int k = 0; k < 2; ++k) {
            for (DemoChannel channel : {DemoChannel::kFront, DemoChannel::kRear}) {
                DemoRecordingSpec spec;
                // 3 * k fills the last digit of the time: k = 0 gives 083000 and k = 1 gives
                // 083003. The pattern has room for one digit, so it holds for k up to 3.
                spec.path = (folder + QStringLiteral("/20260314_08300%1_%2.mp4")
                                          .arg(3 * k)
                                          .arg(channel == DemoChannel::kFront ? 'F' : 'R'))
                                .toStdString();
                spec.durationMs = kRecordingMs;
                spec.fps = 15;
                spec.firstChannel = channel;
                spec.sound = channel == DemoChannel::kFront ? DemoSound::kAac : DemoSound::kNone;
                // The second recording takes up the drive where the first one ends, at 63000 ms
                // after 60000 ms, and its start second moves by the same three seconds. Name,
                // start time and drive offset have to agree for the two to be consecutive.
                spec.driveOffsetMs = 60000 + k * kRecordingMs;
                spec.start.second = 3 * k;
                ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;
            }
        }
        first_ = folder + QStringLiteral("/20260314_083000_F.mp4");
        second_ = folder + QStringLiteral("/20260314_083003_F.mp4");

        // A later drive in the same folder, and one in the event folder: trips of their own.
        const QString events = card_->path() + QStringLiteral("/RECORD/EVENT");
        QDir().mkpath(events);
        // Starting at 08:40 and 08:50, minutes after the first drive ends at 08:30:06, these fall
        // into other trips. They get no rear file.
        const struct {
            QString path;
            int minute;
        } later[] = {{folder + QStringLiteral("/20260314_084000_F.mp4"), 40},
                     {events + QStringLiteral("/20260314_085000_F.mp4"), 50}};
        for (const auto& recording : later) {
            DemoRecordingSpec spec;
            spec.path = recording.path.toStdString();
            spec.durationMs = kRecordingMs;
            spec.fps = 15;
            spec.driveOffsetMs = 600000;
            spec.start.minute = recording.minute;
            ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;
        }
        laterDrive_ = later[0].path;
        eventDrive_ = later[1].path;
    }

protected:
    void SetUp() override {
        // The test's name serves as the company name in viewer.xml and in the settings store, so
        // what one test stores, such as the export layout, can't change the defaults another test
        // expects. Two windows started within one test do share their settings.
        company_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QFile file(program_->path() + QStringLiteral("/viewer.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(DefaultSkinSettings(company_).toUtf8());
        // Closing writes out what is still buffered; the window of the test reads this file later.
        file.close();
        // The stored hash has to be that of the password StartedWindow types in, or the viewer
        // does not get past its password question.
        StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
        ASSERT_TRUE(out_.isValid());
    }
    // The out folder is deleted with the fixture, after this call. Moving to the temp folder first
    // keeps the process from being left in a directory that no longer exists.
    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    // Starts a viewer that has passed its password question and lists the two recordings of the
    // first drive, with nothing playing yet.
    std::unique_ptr<CTARK810Dlg> StartedWindow() {
        auto window = std::make_unique<CTARK810Dlg>(program_->path() + QStringLiteral("/viewer"));
        {
            // The answer has to be prepared before InitDialog, which asks for the password modally
            // and returns only once that is answered. The inner scope ends the script before the
            // test opens windows of its own.
            ModalScript script;
            EnterPassword(script, QStringLiteral("abc"));
            window->InitDialog();
        }
        EXPECT_TRUE(window->Ready());
        window->Recordings().clear();
        // Put in newest first on purpose: the list sorts its items, so a row is not an index into
        // Recordings(). Here row 0 shows first_, which is Recordings()[1].
        window->Recordings().push_back(second_);
        window->Recordings().push_back(first_);
        window->FillRecordingList();
        window->show();
        return window;
    }

    // The list's recordings: those given, or the two of the first drive.
    std::unique_ptr<CTARK810Dlg> StartedWindow(const QStringList& recordings) {
        auto window = StartedWindow();
        // The other overload has already listed the first drive. Changing Recordings() alone does
        // not touch the list on screen, so it has to be filled again afterwards.
        window->Recordings().clear();
        for (const QString& path : recordings) {
            window->Recordings().push_back(path);
        }
        window->FillRecordingList();
        return window;
    }

    // Plays recording `path` past `ms`, from its item in the list.
    static void PlayFilePast(CTARK810Dlg& window, const QString& path, int ms) {
        auto* list = qobject_cast<CSkinListCtrl*>(
            window.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
        ASSERT_NE(list, nullptr);
        for (int item = 0; item < list->GetItemCount(); ++item) {
            // The item's value is the index into Recordings(), which stays right however the rows
            // are sorted.
            if (window.Recordings().at(list->GetItemValue(item)) == path) {
                PlayPast(window, item, ms);
                return;
            }
        }
        FAIL() << "not listed: " << path.toStdString();
    }

    // Returns with the recording still playing, so the position is at least `ms` and growing.
    // Tests therefore read a mark's time back instead of assuming the number they passed. `ms` has
    // to lie below the recording's three seconds, or the wait runs out.
    static void PlayPast(CTARK810Dlg& window, int item, int ms) {
        window.OnListDoubleClick(item, 0);
        ASSERT_EQ(window.Player()->GetState(), CVrkPlayer::kPlaying);
        ASSERT_TRUE(SpinUntil([&] { return window.Player()->GetPosition() >= ms; }, kSettleMs));
    }

    // Opens the export window with the export button, as a user does.
    CExportDlg* OpenExportWindow(CTARK810Dlg& window) {
        ClickButton(window, QStringLiteral("export"));
        CExportDlg* dialog = window.ClipCommands()->ExportWindow();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog != nullptr && dialog->isVisible());
        return dialog;
    }

    QString Out(const QString& name) const { return out_.path() + QLatin1Char('/') + name; }
    // What the out folder holds, hidden files (a clip being written) too.
    QStringList Written() const {
        return QDir(out_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Set by SetUpTestSuite and kept until the process ends, when their destructors remove the
    // folders from disk.
    static std::unique_ptr<QTemporaryDir> program_;
    static std::unique_ptr<QTemporaryDir> card_;
    static QString first_;
    static QString second_;
    // The drive at 08:40 lies beside the first drive's files, the one at 08:50 in the event
    // folder; the range tests depend on that difference.
    static QString laterDrive_;
    static QString eventDrive_;

    QString company_;
    // Catches the viewer's message boxes, so that a test can check that none came up, or which
    // text one had.
    MessageBoxRecorder boxes_;
    QTemporaryDir out_;
};

std::unique_ptr<QTemporaryDir> ClipCommandsTest::program_;
std::unique_ptr<QTemporaryDir> ClipCommandsTest::card_;
QString ClipCommandsTest::first_;
QString ClipCommandsTest::second_;
QString ClipCommandsTest::laterDrive_;
QString ClipCommandsTest::eventDrive_;

TEST_F(ClipCommandsTest, ExportsAroundThePositionWhilePlaybackGoesOn) {
    auto window = StartedWindow();
    PlayPast(*window, 1, 1000);  // the list is sorted: item 1 is the second recording
    ASSERT_EQ(window->CurrentFile(), second_);
    CExportDlg* dialog = OpenExportWindow(*window);
    ASSERT_NE(dialog, nullptr);
    auto* range = qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("range")));
    ASSERT_NE(range, nullptr);
    EXPECT_TRUE(range->text().contains(QStringLiteral("20260314_083003_F.mp4")));
    auto* layout =
        qobject_cast<QComboBox*>(dialog->FindControl(kSkinComboBox, QStringLiteral("layout")));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(dialog->ChosenLayout(), ExportLayout::kRearInset);  // as the viewer shows it

    // Two seconds before: back into the first recording.
    SetEditText(*dialog, QStringLiteral("before"), QStringLiteral("2"));
    SetEditText(*dialog, QStringLiteral("after"), QStringLiteral("1"));
    // Given without an extension; the clip is expected as around.mp4 below, so the window adds it.
    SetEditText(*dialog, QStringLiteral("file"), Out(QStringLiteral("around")));
    const ClipPoint start = dialog->RangeStart(), end = dialog->RangeEnd();
    // Both ends are on one time scale even where the range crosses into the earlier recording.
    // Times counted within each recording would not differ by 2 + 1 seconds here.
    EXPECT_EQ(end.ms - start.ms, 3000);
    // Has to be in place before open_folder is clicked, as it takes the link that the button
    // opens.
    LinkRecorder links;
    ClickButton(*dialog, QStringLiteral("start"));
    ASSERT_TRUE(dialog->IsRunning());
    // Playback goes on meanwhile.
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
    SaveScreenshot(*dialog, QStringLiteral("export_window_running"));
    ASSERT_TRUE(SpinUntil([&] { return !dialog->IsRunning(); }, kExportMs));
    SaveScreenshot(*dialog, QStringLiteral("export_window_done"));

    const QString clip = Out(QStringLiteral("around.mp4"));
    auto* status =
        qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("status")));
    ASSERT_NE(status, nullptr);
    // A failed export tells its reason in the status line only, so that text is added to the
    // failure message.
    ASSERT_TRUE(QFileInfo::exists(clip)) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(clip));
    EXPECT_TRUE(boxes_.boxes.empty());  // the window tells it; no box stops the viewer
    // The folder is offered in the window.
    QWidget* openFolder = dialog->FindControl(kSkinImgButton, QStringLiteral("open_folder"));
    ASSERT_NE(openFolder, nullptr);
    EXPECT_TRUE(openFolder->isVisible());
    ClickButton(*dialog, QStringLiteral("open_folder"));
    ASSERT_EQ(links.links.size(), 1u);
    EXPECT_EQ(links.links[0], QUrl::fromLocalFile(out_.path()).toString());

    // The clip exists now: Export once asks, the second time replaces it.
    const QDateTime firstWrite = QFileInfo(clip).lastModified();
    ClickButton(*dialog, QStringLiteral("start"));
    EXPECT_FALSE(dialog->IsRunning());
    EXPECT_TRUE(status->text().contains(QStringLiteral("exists")));
    EXPECT_EQ(QFileInfo(clip).lastModified(), firstWrite);
    // The same click as before, now taken as the answer to the question in the status line.
    // Nothing may be edited between the two clicks if this is to test a plain confirmation.
    ClickButton(*dialog, QStringLiteral("start"));
    ASSERT_TRUE(dialog->IsRunning());
    ASSERT_TRUE(SpinUntil([&] { return !dialog->IsRunning(); }, kExportMs));
    EXPECT_TRUE(status->text().contains(clip)) << status->text().toStdString();
    const RecordingLayout written = Probe(clip);
    // A frame lasts about 67 ms at 15 frames a second, so 70 ms lets the clip be one frame longer
    // or shorter than asked, but not two.
    EXPECT_NEAR(written.durationMs, 3000, 70);
    EXPECT_EQ(written.sound, RecordingSound::kAac);
    ClipTelemetry lines;
    EXPECT_TRUE(lines.Load(clip.toStdString()));
    EXPECT_GT(lines.Lines().size(), 30u);

    // The viewer plays the clip like a recording of the card, its telemetry in the displays.
    window->Recordings().clear();
    window->Recordings().push_back(clip);
    // The list now holds the clip alone, so it is row 0 whatever the sorting does.
    window->FillRecordingList();
    window->OnListDoubleClick(0, 0);
    ASSERT_EQ(window->Player()->GetState(), CVrkPlayer::kPlaying);
    EXPECT_NEAR(window->Player()->GetDuration(), 3000, 70);
    auto* graph =
        dynamic_cast<CGSensorGraph*>(window->FindControl(kSkinGraph, QStringLiteral("gsensor")));
    ASSERT_NE(graph, nullptr);
    // The telemetry arrives from its read off the window's thread.
    EXPECT_TRUE(SpinUntil([&] { return graph->SampleCount() >= 29; }, kSettleMs));
    EXPECT_NEAR(graph->SampleCount(), 30, 1);  // ten a second
    auto* speed =
        dynamic_cast<CSpeedCtrl*>(window->FindControl(kSkinSpeed, QStringLiteral("speed")));
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return speed->ItemCount() > 1; }, kSettleMs));
}

TEST_F(ClipCommandsTest, MarksSetInTwoRecordingsMakeTheRange) {
    auto window = StartedWindow();
    PlayPast(*window, 0, 1500);
    window->ClipCommands()->OnMarkIn();
    ASSERT_TRUE(window->ClipCommands()->MarkIn().has_value());
    // Playback moved on past 1500 ms before the mark was set, so the mark's own time is the basis
    // for all that is expected below.
    const int64_t in = window->ClipCommands()->MarkIn()->ms;
    PlayPast(*window, 1, 500);
    window->ClipCommands()->OnMarkOut();
    const int64_t out = window->ClipCommands()->MarkOut()->ms;
    auto* marks = qobject_cast<QLabel*>(window->FindControl(kSkinStatic, QStringLiteral("marks")));
    ASSERT_NE(marks, nullptr);
    // The clock times of the marks, not their times in each recording.
    EXPECT_EQ(marks->text(), QStringLiteral("In 08:30:%1  Out 08:30:%2")
                                 .arg(in / 1000, 2, 10, QLatin1Char('0'))
                                 .arg(3 + out / 1000, 2, 10, QLatin1Char('0')));
    SaveScreenshot(*window, QStringLiteral("export_marks_main_window"));

    CExportDlg* dialog = OpenExportWindow(*window);
    ASSERT_NE(dialog, nullptr);
    auto* range = qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("range")));
    EXPECT_TRUE(range->text().contains(QStringLiteral("in mark")));
    EXPECT_EQ(dialog->RangeStart().ms, in);
    SetEditText(*dialog, QStringLiteral("file"), Out(QStringLiteral("marked.mp4")));
    ClickButton(*dialog, QStringLiteral("start"));
    ASSERT_TRUE(SpinUntil([&] { return !dialog->IsRunning(); }, kExportMs));
    // What is left of the first recording after the in mark, plus the second up to the out mark:
    // with marks at 1500 and 500 ms that is 3000 - 1500 + 500 = 2000 ms. The first length is
    // probed, as the written file may differ slightly from the nominal 3000 ms.
    const int64_t expected = Probe(first_).durationMs - in + out;
    EXPECT_NEAR(Probe(Out(QStringLiteral("marked.mp4"))).durationMs, expected, 70);

    // Without marks the range is around the position again.
    window->ClipCommands()->OnClearMarks();
    EXPECT_TRUE(marks->text().isEmpty());
}

// Marks in two trips: in the same folder the clip covers what lies between them, the folder's
// recordings one after the other; across folders the export is refused with a sentence. The
// marks show their clock times and are drawn on the position slider and the timeline.
TEST_F(ClipCommandsTest, MarksInTwoTripsCoverTheFolderBetweenThemOrAreRefused) {
    // Passed in time order, so 0 and 2 name first_ and laterDrive_ in the trip check below.
    auto window = StartedWindow({first_, second_, laterDrive_, eventDrive_});
    CTripView* trips = window->Trips();
    PlayFilePast(*window, first_, 1500);
    window->ClipCommands()->OnMarkIn();
    const int64_t in = window->ClipCommands()->MarkIn()->ms;
    PlayFilePast(*window, laterDrive_, 500);
    window->ClipCommands()->OnMarkOut();
    const int64_t out = window->ClipCommands()->MarkOut()->ms;
    // The rest of the test means something only if the two marks really lie in different trips.
    ASSERT_NE(trips->Trips().TripOf(0), trips->Trips().TripOf(2));

    auto* marks = qobject_cast<QLabel*>(window->FindControl(kSkinStatic, QStringLiteral("marks")));
    ASSERT_NE(marks, nullptr);
    // The later drive starts at 08:40:00, so nothing is added to the out mark's seconds.
    EXPECT_EQ(marks->text(), QStringLiteral("In 08:30:%1  Out 08:40:%2")
                                 .arg(in / 1000, 2, 10, QLatin1Char('0'))
                                 .arg(out / 1000, 2, 10, QLatin1Char('0')));
    // The playing recording holds the out mark; the timeline shows both drives of the day.
    auto* slider = qobject_cast<CBitmapSlider*>(
        window->FindControl(kSkinSlider, QStringLiteral("play_slider")));
    ASSERT_NE(slider, nullptr);
    // Just one of the two marks: the slider spans the playing recording only, and the in mark lies
    // in another file.
    ASSERT_EQ(slider->Marks().size(), 1u);
    EXPECT_EQ(slider->Marks()[0].kind, ClipMarkKind::kOut);
    EXPECT_EQ(slider->Marks()[0].pos, out);
    ASSERT_NE(trips->Timeline(), nullptr);
    // A reference into the live control, not a copy, so it is read here, before the marks are
    // changed further down.
    const std::vector<TimelineMark>& onTimeline = trips->Timeline()->Marks();
    ASSERT_EQ(onTimeline.size(), 2u);
    EXPECT_EQ(onTimeline[0].kind, ClipMarkKind::kIn);
    // Each marked recording is the first of its trip, so its own time and the time since the trip
    // began are the same number.
    EXPECT_EQ(onTimeline[0].offsetMs, in);
    EXPECT_EQ(onTimeline[1].offsetMs, out);
    EXPECT_NE(onTimeline[0].trip, onTimeline[1].trip);
    SaveScreenshot(*window, QStringLiteral("export_marks_in_two_trips"));

    CExportDlg* dialog = OpenExportWindow(*window);
    ASSERT_NE(dialog, nullptr);
    auto* range = qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("range")));
    ASSERT_NE(range, nullptr);
    EXPECT_TRUE(range->text().contains(QStringLiteral("in mark"))) << range->text().toStdString();
    SetEditText(*dialog, QStringLiteral("file"), Out(QStringLiteral("between.mp4")));
    ClickButton(*dialog, QStringLiteral("start"));
    ASSERT_TRUE(SpinUntil([&] { return !dialog->IsRunning(); }, kExportMs));
    // The ten minutes between the drives add nothing, as the recordings are joined end to end.
    // Marks at 1500 and 500 ms give 3000 - 1500 + 3000 + 500 = 5000 ms, with second_ included
    // whole.
    const int64_t expected = Probe(first_).durationMs - in + Probe(second_).durationMs + out;
    EXPECT_NEAR(Probe(Out(QStringLiteral("between.mp4"))).durationMs, expected, 70);

    // An out mark in the event folder's drive: nothing follows on from the in mark's folder.
    PlayFilePast(*window, eventDrive_, 500);
    // Replaces the out mark while the in mark stays in the first drive, which makes the range span
    // two folders.
    window->ClipCommands()->OnMarkOut();
    EXPECT_TRUE(slider->Marks().size() == 1u && slider->Marks()[0].kind == ClipMarkKind::kOut);
    // The window is still open from the export before. The button has to bring its range up to
    // date with the new mark, not just leave it showing the old one.
    ClickButton(*window, QStringLiteral("export"));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(range->text().contains(QStringLiteral("do not follow one another")))
        << range->text().toStdString();
    SetEditText(*dialog, QStringLiteral("file"), Out(QStringLiteral("refused.mp4")));
    ClickButton(*dialog, QStringLiteral("start"));
    // The refusal happens at the click, without starting the background export, and the status
    // line repeats the sentence the range already shows.
    EXPECT_FALSE(dialog->IsRunning());
    auto* status =
        qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("status")));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), range->text());
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("refused.mp4"))));
    EXPECT_TRUE(boxes_.boxes.empty());

    // Cleared marks leave neither control marked.
    window->ClipCommands()->OnClearMarks();
    EXPECT_TRUE(slider->Marks().empty());
    EXPECT_TRUE(trips->Timeline()->Marks().empty());
}

// The export window shows the clip's name whole and its folder, offers the layout chosen last
// (kept in the settings store from one run of the viewer to the next) and, opened again, the
// clip it saved last.
TEST_F(ClipCommandsTest, ExportWindowShowsNameAndFolderAndKeepsLayoutAndLastClip) {
    auto window = StartedWindow();
    PlayPast(*window, 1, 1000);
    CExportDlg* dialog = OpenExportWindow(*window);
    ASSERT_NE(dialog, nullptr);
    auto* file = qobject_cast<CEditEx*>(dialog->FindControl(kSkinEditBox, QStringLiteral("file")));
    ASSERT_NE(file, nullptr);
    // Kept before anything is typed: the field shows the bare name, while FilePath() joins it with
    // the folder, and later checks need that first folder.
    const QString suggested = dialog->FilePath();
    const QString name = file->Text();
    // The name carries the position as minutes and seconds, such as 00m01s. The last digit is left
    // out of the check because playback moves on before the window opens.
    EXPECT_TRUE(name.startsWith(QStringLiteral("20260314_083003_F_00m0"))) << name.toStdString();
    // All of the name fits in the field, from its first character.
    QLineEdit* line = file->Edit();
    // A line edit scrolls to keep its cursor in view, so with the cursor at the end a long name
    // would lose its beginning.
    EXPECT_EQ(line->cursorPosition(), 0);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(name), line->contentsRect().width() - 4)
        << name.toStdString();
    auto* folder =
        qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("folder")));
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->isVisible());
    SaveScreenshot(*dialog, QStringLiteral("export_window_name_and_folder"));
    // The tool tip has the full path; the label's text may be a shortened form, so it is checked
    // only for fitting its width.
    EXPECT_EQ(folder->toolTip(), QFileInfo(suggested).absolutePath());
    EXPECT_LE(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width());
    // A name typed alone goes into the folder shown; Browse shows the folder it chose.
    SetEditText(*dialog, QStringLiteral("file"), QStringLiteral("typed.mp4"));
    const QString typed = QDir(QFileInfo(suggested).absolutePath()).filePath("typed.mp4");
    EXPECT_EQ(dialog->FilePath(), typed);
    {
        // Stands in for the user's answer to the save dialog while in scope, and keeps the
        // request, which shows that Browse starts from the name just typed.
        SaveAnswer save(Out(QStringLiteral("chosen.mp4")));
        ClickButton(*dialog, QStringLiteral("browse"));
        ASSERT_EQ(save.requests.size(), 1u);
        EXPECT_EQ(save.requests[0].fileName, typed);
    }
    EXPECT_EQ(file->Text(), QStringLiteral("chosen.mp4"));
    EXPECT_EQ(folder->toolTip(), out_.path());
    EXPECT_EQ(dialog->FilePath(), Out(QStringLiteral("chosen.mp4")));

    // The user picks side by side and exports.
    auto* layout =
        qobject_cast<QComboBox*>(dialog->FindControl(kSkinComboBox, QStringLiteral("layout")));
    ASSERT_NE(layout, nullptr);
    layout->setCurrentIndex(3);
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user, so the test sends it itself to have the window treat this as one.
    emit layout->activated(3);
    SetEditText(*dialog, QStringLiteral("before"), QStringLiteral("0"));
    SetEditText(*dialog, QStringLiteral("after"), QStringLiteral("1"));
    ClickButton(*dialog, QStringLiteral("start"));
    ASSERT_TRUE(dialog->IsRunning());
    ASSERT_TRUE(SpinUntil([&] { return !dialog->IsRunning(); }, kExportMs));
    const QString clip = Out(QStringLiteral("chosen.mp4"));
    ASSERT_TRUE(QFileInfo::exists(clip));

    // Closed and opened again: the clip saved last is still there, with its folder's button.
    ClickButton(*dialog, QStringLiteral("close"));
    EXPECT_FALSE(dialog->isVisible());
    // The same window is shown again rather than a new one made, so `dialog` and the controls
    // found in it can be used further.
    ASSERT_EQ(OpenExportWindow(*window), dialog);
    auto* status =
        qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("status")));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(clip)) << status->text().toStdString();
    QWidget* openFolder = dialog->FindControl(kSkinImgButton, QStringLiteral("open_folder"));
    ASSERT_NE(openFolder, nullptr);
    EXPECT_TRUE(openFolder->isVisible());
    EXPECT_EQ(dialog->ChosenLayout(), ExportLayout::kSideBySide);

    // The next run of the viewer offers the same layout.
    window.reset();
    uint32_t stored = 0;
    ASSERT_TRUE(StoredDword(company_, QStringLiteral("Export"), QStringLiteral("Layout"), stored));
    // The store holds the layout's number plus one, so whoever reads the value has to take the one
    // off again.
    EXPECT_EQ(stored, static_cast<uint32_t>(ExportLayout::kSideBySide) + 1);
    // Started under the same company name, so it finds the layout the first viewer stored.
    auto again = StartedWindow();
    PlayPast(*again, 1, 500);
    CExportDlg* reopened = OpenExportWindow(*again);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->ChosenLayout(), ExportLayout::kSideBySide);
}

TEST_F(ClipCommandsTest, CancelLeavesNoFile) {
    auto window = StartedWindow();
    PlayPast(*window, 1, 1000);
    CExportDlg* dialog = OpenExportWindow(*window);
    ASSERT_NE(dialog, nullptr);
    SetEditText(*dialog, QStringLiteral("file"), Out(QStringLiteral("cancelled.mp4")));
    ClickButton(*dialog, QStringLiteral("start"));
    // Cancel follows the start at once, with no events handled in between by the test. It need not
    // end the export on the spot, so the test waits for the end before looking at the folder.
    ClickButton(*dialog, QStringLiteral("cancel"));
    ASSERT_TRUE(SpinUntil([&] { return !dialog->IsRunning(); }, kExportMs));
    // Hidden files count as well, so a partly written clip under a temporary name would fail this,
    // not just a finished one.
    EXPECT_TRUE(Written().isEmpty()) << Written().join(' ').toStdString();
    auto* status =
        qobject_cast<QLabel*>(dialog->FindControl(kSkinStatic, QStringLiteral("status")));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QStringLiteral("cancelled")));

    // Closing the viewer while an export runs cancels it: nothing is left half written.
    {
        auto closing = StartedWindow();
        PlayPast(*closing, 1, 500);
        CExportDlg* running = OpenExportWindow(*closing);
        ASSERT_NE(running, nullptr);
        SetEditText(*running, QStringLiteral("file"), Out(QStringLiteral("closed.mp4")));
        ClickButton(*running, QStringLiteral("start"));
        // Without this the test could pass on an export that never began, leaving nothing for the
        // closing to cancel.
        ASSERT_TRUE(running->IsRunning());
    }
    // The closing viewer was destroyed at the brace above. There is no wait here, so its
    // destructor must have stopped the export and removed the partial file before it returned.
    EXPECT_TRUE(Written().isEmpty()) << Written().join(' ').toStdString();

    // Nothing open: a box, no window.
    window->OnStop();
    boxes_.boxes.clear();
    // The window was still open from the cancelled export. Hidden first, its staying invisible
    // shows that OnExport did not open it.
    dialog->hide();
    window->ClipCommands()->OnExport();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, window->FindText(QStringLiteral("error_export")));
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ClipCommandsTest, SaveFrameWritesEachCameraAtItsOwnSize) {
    auto window = StartedWindow();
    PlayPast(*window, 0, 1000);
    {
        // The answer has no extension, yet the pictures are looked for as frame.png and
        // frame_rear.png, the second named as RearFramePath names it.
        SaveAnswer save(Out(QStringLiteral("frame")));
        ClickButton(*window, QStringLiteral("save_frame"));
        ASSERT_EQ(save.requests.size(), 1u);
        EXPECT_TRUE(save.requests[0].fileName.endsWith(QStringLiteral(".png")));
    }
    // Saving a frame leaves the player paused; it does not resume by itself.
    EXPECT_EQ(window->Player()->GetState(), CVrkPlayer::kPaused);
    const QImage front(Out(QStringLiteral("frame.png")));
    const QImage rear(Out(QStringLiteral("frame_rear.png")));
    // The recordings' own size, not the viewers' (832 x 468 and 240 x 135).
    EXPECT_EQ(front.size(), QSize(320, 180));
    EXPECT_EQ(rear.size(), QSize(320, 180));
    // Guards against the same camera being written to both files, which the equal sizes alone
    // would not reveal.
    EXPECT_NE(front, rear);
}

}  // namespace
