// The full-screen view of the main window on real playback of generated recordings with the
// built default skin, offscreen: entering and leaving give the window back as it was, the
// frames come at the full-screen viewers' size and go back to the window's, the layouts cycle
// and are kept in the settings, a recording without a rear camera shows the front alone, the
// window's keys work there, and playing goes on into the next recording.

#include "full_screen/full_screen.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/tark810_dlg.h"
#include "controls/skin_list_ctrl.h"
#include "controls/vrk_viewer.h"
#include "demo_recording.h"
#include "full_screen/full_screen_bar.h"
#include "full_screen/full_screen_view.h"
#include "full_screen/screen_overlay.h"
#include "password/password_hash.h"
#include "playback/gst_support.h"
#include "playback/vrk_player.h"
#include "playback_test_support.h"
#include "skin/control_kind_table.h"
#include "viewer_fixture.h"

namespace {

constexpr int kRecordingMs = 3000;
constexpr int kSettleMs = 8000;

QSize SizeOf(const PictureRect& rect) {
    return QSize(rect.width, rect.height);
}

class FullScreenTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureGstInitialised());
        if (card_ != nullptr) {
            return;
        }
        program_ = std::make_unique<QTemporaryDir>();
        MakeDefaultSkinProgramFolder(program_->path());
        if (HasFatalFailure()) {
            return;
        }
        // Two consecutive recordings of one drive with their rear files, and a later one
        // without a rear camera.
        card_ = std::make_unique<QTemporaryDir>();
        const QString folder = card_->path() + QStringLiteral("/RECORD/NORMAL");
        QDir().mkpath(folder);
        std::string error;
        for (int k = 0; k < 3; ++k) {
            for (DemoChannel channel : {DemoChannel::kFront, DemoChannel::kRear}) {
                if (k == 2 && channel == DemoChannel::kRear) {
                    continue;
                }
                DemoRecordingSpec spec;
                spec.path = (folder + QStringLiteral("/20260314_0%1_%2.mp4")
                                          .arg(k < 2 ? 83000 + 3 * k : 84000)
                                          .arg(channel == DemoChannel::kFront ? 'F' : 'R'))
                                .toStdString();
                spec.durationMs = kRecordingMs;
                spec.fps = 15;
                spec.firstChannel = channel;
                spec.sound = channel == DemoChannel::kFront ? DemoSound::kAac : DemoSound::kNone;
                spec.driveOffsetMs = 60000 + k * kRecordingMs;
                spec.start.minute = k < 2 ? 30 : 40;
                spec.start.second = k < 2 ? 3 * k : 0;
                ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;
            }
        }
        first_ = folder + QStringLiteral("/20260314_083000_F.mp4");
        second_ = folder + QStringLiteral("/20260314_083003_F.mp4");
        noRear_ = folder + QStringLiteral("/20260314_084000_F.mp4");
    }

protected:
    void SetUp() override {
        company_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QFile file(program_->path() + QStringLiteral("/viewer.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QString settings = DefaultSkinSettings(company_);
        settings.replace(QStringLiteral("</AppRegistry>"),
                         QStringLiteral("  <section name=\"FullScreen\">\n"
                                        "    <key type=\"dword\" default=\"0\">Layout</key>\n"
                                        "    <key type=\"dword\" default=\"0\">InsetCorner</key>\n"
                                        "    <key type=\"dword\" default=\"1\">InsetSize</key>\n"
                                        "    <key type=\"dword\" default=\"0\">Overlay</key>\n"
                                        "  </section>\n</AppRegistry>\n"));
        file.write(settings.toUtf8());
        file.close();
        StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
    }
    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    std::unique_ptr<CTARK810Dlg> StartedWindow() {
        auto window = std::make_unique<CTARK810Dlg>(program_->path() + QStringLiteral("/viewer"));
        {
            ModalScript script;
            EnterPassword(script, QStringLiteral("abc"));
            window->InitDialog();
        }
        EXPECT_TRUE(window->Ready());
        window->Recordings().clear();
        for (const QString& path : {first_, second_, noRear_}) {
            window->Recordings().push_back(path);
        }
        window->FillRecordingList();
        window->show();
        return window;
    }

    static void PlayPast(CTARK810Dlg& window, const QString& path, int ms) {
        auto* list = qobject_cast<CSkinListCtrl*>(
            window.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
        ASSERT_NE(list, nullptr);
        for (int item = 0; item < list->GetItemCount(); ++item) {
            if (window.Recordings().at(list->GetItemValue(item)) == path) {
                window.OnListDoubleClick(item, 0);
                ASSERT_EQ(window.Player()->GetState(), CVrkPlayer::kPlaying);
                ASSERT_TRUE(
                    SpinUntil([&] { return window.Player()->GetPosition() >= ms; }, kSettleMs));
                return;
            }
        }
        FAIL() << "not listed: " << path.toStdString();
    }

    // A frame made for the viewer's own size has reached it.
    static bool FrameFits(const CVrkViewer* viewer) {
        return viewer->HasFrame() && viewer->Frame().size() == viewer->size();
    }

    static std::unique_ptr<QTemporaryDir> program_;
    static std::unique_ptr<QTemporaryDir> card_;
    static QString first_;
    static QString second_;
    static QString noRear_;

    QString company_;
    MessageBoxRecorder boxes_;
};

std::unique_ptr<QTemporaryDir> FullScreenTest::program_;
std::unique_ptr<QTemporaryDir> FullScreenTest::card_;
QString FullScreenTest::first_;
QString FullScreenTest::second_;
QString FullScreenTest::noRear_;

TEST_F(FullScreenTest, EnteringAndLeavingGiveTheWindowBackAsItWas) {
    auto window = StartedWindow();
    PlayPast(*window, first_, 300);
    CVrkPlayer* player = window->Player();
    auto* list = window->FindControl(kSkinListCtrl, QStringLiteral("file_list"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    const QRect geometry = window->geometry();

    // A double-click on the picture.
    QTest::mouseDClick(player->Viewer(0), Qt::LeftButton);
    CFullScreen* full = window->FullScreen();
    ASSERT_TRUE(full->IsShown());
    CFullScreenView* view = full->View();
    EXPECT_EQ(view->geometry(), window->screen()->geometry());
    // The frames go to the full-screen viewers, made at their size by the graph.
    EXPECT_EQ(player->FrameTarget(0), view->FrontViewer());
    EXPECT_EQ(player->FrameTarget(1), view->RearViewer());
    ASSERT_TRUE(view->Placement().front && view->Placement().rear);
    EXPECT_EQ(view->FrontViewer()->size(), SizeOf(*view->Placement().front));
    EXPECT_EQ(view->RearViewer()->size(), SizeOf(*view->Placement().rear));
    EXPECT_TRUE(SpinUntil([&] { return FrameFits(view->FrontViewer()); }, kSettleMs));
    EXPECT_TRUE(SpinUntil([&] { return FrameFits(view->RearViewer()); }, kSettleMs));
    EXPECT_TRUE(view->ControlsShown());
    // Two seconds without the pointer moving: the controls go, and the pointer with them.
    EXPECT_TRUE(SpinUntil([&] { return !view->ControlsShown(); }, 4000));
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    QTest::mouseMove(view->FrontViewer(), QPoint(40, 40));
    EXPECT_TRUE(view->ControlsShown());
    EXPECT_NE(view->cursor().shape(), Qt::BlankCursor);

    // The window's keys work there: Space pauses and plays on.
    QApplication::setActiveWindow(view);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPaused);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(player->GetState(), CVrkPlayer::kPlaying);

    // Escape: the window as it was, its own viewers fed again at their size.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(full->IsShown());
    EXPECT_EQ(window->geometry(), geometry);
    EXPECT_EQ(window->focusWidget(), list);
    EXPECT_EQ(player->FrameTarget(0), player->Viewer(0));
    EXPECT_EQ(player->FrameTarget(1), player->Viewer(1));
    player->Viewer(0)->ClearFrame();
    EXPECT_TRUE(SpinUntil([&] { return FrameFits(player->Viewer(0)); }, kSettleMs));

    // F11 toggles, in the window and in full screen.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_F11);
    ASSERT_TRUE(full->IsShown());
    QApplication::setActiveWindow(view);
    QTest::keyClick(view, Qt::Key_F11);
    EXPECT_FALSE(full->IsShown());
    // A double-click on the full-screen picture leaves too.
    full->Enter();
    ASSERT_TRUE(full->IsShown());
    QTest::mouseDClick(view->FrontViewer(), Qt::LeftButton);
    EXPECT_FALSE(full->IsShown());
    EXPECT_EQ(player->FrameTarget(0), player->Viewer(0));
}

TEST_F(FullScreenTest, LayoutsCycleAreKeptAndARecordingWithoutRearShowsTheFrontAlone) {
    {
        auto window = StartedWindow();
        PlayPast(*window, first_, 300);
        CFullScreen* full = window->FullScreen();
        EXPECT_EQ(full->Layout(), ScreenLayout::kFrontRearInset);
        full->Enter();
        CFullScreenView* view = full->View();
        QApplication::setActiveWindow(view);
        const struct {
            ScreenLayout layout;
            bool front;
            bool rear;
        } cycle[] = {{ScreenLayout::kRearFrontInset, true, true},
                     {ScreenLayout::kSideBySide, true, true},
                     {ScreenLayout::kFrontOverRear, true, true},
                     {ScreenLayout::kFrontOnly, true, false},
                     {ScreenLayout::kRearOnly, false, true},
                     {ScreenLayout::kFrontRearInset, true, true}};
        for (const auto& step : cycle) {
            QTest::keyClick(view, Qt::Key_L);
            EXPECT_EQ(full->Layout(), step.layout);
            EXPECT_EQ(view->FrontViewer()->isVisible(), step.front);
            EXPECT_EQ(view->RearViewer()->isVisible(), step.rear);
            EXPECT_TRUE(view->Bar()->LayoutButton(step.layout)->Lit());
        }
        // The bar's layout buttons choose too, and the inset's corner button moves it.
        view->Bar()->LayoutButton(ScreenLayout::kSideBySide)->click();
        EXPECT_EQ(full->Layout(), ScreenLayout::kSideBySide);
        view->Bar()->LayoutButton(ScreenLayout::kFrontRearInset)->click();
        const QRect bottomRight = view->RearViewer()->geometry();
        view->Bar()->ButtonOf(CFullScreenBar::kCorner)->click();
        EXPECT_EQ(full->Corner(), InsetCorner::kBottomLeft);
        EXPECT_LT(view->RearViewer()->x(), bottomRight.x());
        EXPECT_EQ(view->RearViewer()->y(), bottomRight.y());
        view->Bar()->LayoutButton(ScreenLayout::kRearOnly)->click();

        // Without a rear camera: the front alone, whatever the layout.
        PlayPast(*window, noRear_, 300);
        EXPECT_TRUE(SpinUntil([&] { return view->FrontViewer()->isVisible(); }, kSettleMs));
        EXPECT_FALSE(view->RearViewer()->isVisible());
        EXPECT_EQ(view->FrontViewer()->height(), view->FrontViewer()->width() * 9 / 16);
        EXPECT_TRUE(SpinUntil([&] { return FrameFits(view->FrontViewer()); }, kSettleMs));
        full->Leave();
    }
    // The next start takes the layout and the corner chosen last.
    auto window = StartedWindow();
    EXPECT_EQ(window->FullScreen()->Layout(), ScreenLayout::kRearOnly);
    EXPECT_EQ(window->FullScreen()->Corner(), InsetCorner::kBottomLeft);
}

TEST_F(FullScreenTest, PlaysOnIntoTheNextRecordingWithTheOverlayOfTheExport) {
    auto window = StartedWindow();
    PlayPast(*window, first_, 300);
    CFullScreen* full = window->FullScreen();
    full->Enter();
    CFullScreenView* view = full->View();
    QApplication::setActiveWindow(view);
    QTest::keyClick(view, Qt::Key_T);
    ASSERT_TRUE(full->OverlayOn());
    // The export's boxes over the large picture: its clock, speed and G trace as the
    // telemetry of the recording has them at the position.
    EXPECT_TRUE(SpinUntil(
        [&] {
            int shown = 0;
            for (const COverlayBox* box : view->Overlay()->Boxes()) {
                shown += box->isVisible() && !box->Picture().isNull() ? 1 : 0;
            }
            return shown == 3;
        },
        kSettleMs));
    const QRect area(view->Placement().overlayArea.x, view->Placement().overlayArea.y,
                     view->Placement().overlayArea.width, view->Placement().overlayArea.height);
    for (const COverlayBox* box : view->Overlay()->Boxes()) {
        EXPECT_TRUE(area.contains(box->geometry())) << "over the front picture";
    }

    // The first recording ends; the next one opens into the full-screen viewers.
    EXPECT_TRUE(SpinUntil([&] { return window->CurrentFile() == second_; }, kSettleMs));
    EXPECT_TRUE(full->IsShown());
    EXPECT_EQ(window->Player()->FrameTarget(0), view->FrontViewer());
    const int64_t before = view->FrontViewer()->FramesReceived();
    EXPECT_TRUE(
        SpinUntil([&] { return view->FrontViewer()->FramesReceived() > before + 5; }, kSettleMs));
    EXPECT_TRUE(FrameFits(view->FrontViewer()));
    // The window goes while full screen: the view goes first, handing the frames back.
}

}  // namespace
