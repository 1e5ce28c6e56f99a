#include "playback/vrk_player.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <semaphore>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/player_displays.h"
#include "controls/vrk_viewer.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "playback/channel_graph.h"
#include "playback/graph_core.h"
#include "recording_fixture.h"
#include "telemetry/gps.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/speed_ctrl.h"
#include "telemetry/t810_parser.h"
#include "telemetry/telemetry_track_reader.h"

namespace {

constexpr int kSettle = 5000;
constexpr UINT kStopped = WM_APP + 1;
constexpr UINT kStarted = WM_APP + 2;
constexpr UINT kPaused = WM_APP + 3;
constexpr UINT kPosition = WM_APP + 4;

struct Report {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int playerState;  // the player's state while the owner handled the message
};

// The player's parent: notes every message it is sent, with what the player said then.
class Owner : public QWidget {
public:
    Owner() { resize(640, 360); }

    CVrkPlayer* player = nullptr;
    std::vector<Report> reports;
    std::function<void(const Report&)> onReport;

    int Count(UINT message) const {
        int n = 0;
        for (const Report& r : reports) {
            n += r.message == message ? 1 : 0;
        }
        return n;
    }

protected:
    bool event(QEvent* event) override {
        if (CWindowMessage* m = CWindowMessage::From(event)) {
            const Report report{m->message, m->wParam, m->lParam, player ? player->GetState() : -1};
            reports.push_back(report);
            if (onReport) {
                onReport(report);
            }
            return true;
        }
        return QWidget::event(event);
    }
};

class VrkPlayerTest : public RecordingFixture {
protected:
    // A recording of 320 x 180 written once per process under its own name.
    static std::string Recording(const std::string& name, int videoTracks, int durationMs,
                                 DemoChannel channel = DemoChannel::kFront,
                                 DemoScenario scenario = DemoScenario::kDrive) {
        static std::map<std::string, std::string> made;
        if (auto found = made.find(name); found != made.end()) {
            return found->second;
        }
        DemoRecordingSpec spec;
        spec.path = (Dir() / (name + ".mp4")).string();
        spec.durationMs = durationMs;
        spec.width = 320;
        spec.height = 180;
        spec.fps = 15;
        spec.videoTracks = videoTracks;
        spec.firstChannel = channel;
        spec.sound = DemoSound::kAac;
        spec.scenario = scenario;
        std::string error;
        EXPECT_TRUE(WriteDemoRecording(spec, &error)) << error;
        made[name] = spec.path;
        return spec.path;
    }
    static QString Front() { return Q(Recording("front", 1, 2000)); }
    static QString Rear() { return Q(Recording("rear", 1, 2000, DemoChannel::kRear)); }
    static QString TwoTracks() { return Q(Recording("two-tracks", 2, 2000)); }
    static QString Q(const std::string& path) { return QString::fromStdString(path); }

    // A player set up as the skin engine and the main window do: graph slots, two viewers
    // side by side, the displays attached.
    CVrkPlayer& MakePlayer(bool separate, int viewers = 2) {
        player_ = new CVrkPlayer(&owner_);
        owner_.player = player_;
        player_->setGeometry(0, 0, 640, 180);
        player_->SetSeparateGraphs(separate);
        if (viewers > 0) {
            player_->AddViewer(QStringLiteral("front"), QRect(0, 0, 320, 180), true);
        }
        if (viewers > 1) {
            player_->AddViewer(QStringLiteral("rear"), QRect(320, 0, 320, 180), true);
        }
        graph_ = new CGSensorGraph(&owner_);
        speed_ = new CSpeedCtrl(&owner_);
        map_ = new CMapCtrl(&owner_);
        EXPECT_EQ(AttachDisplays(player_, &parser_, graph_, map_, speed_), 1);
        player_->SetReapplyPictureOnOpen(true);
        owner_.show();
        return *player_;
    }

    static double MeanLevel(const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                sum += qRed(p) + qGreen(p) + qBlue(p);
            }
        }
        return sum / (3.0 * image.width() * image.height());
    }

    // Turns the event loop until the player's telemetry read is complete.
    static bool WaitForTelemetry(CVrkPlayer& player, int timeoutMs = 20000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (player.IsReadingTelemetry() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return !player.IsReadingTelemetry();
    }

    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const Report& r : owner_.reports) {
            out.push_back(r.message);
        }
        return out;
    }

    Owner owner_;
    CVrkPlayer* player_ = nullptr;
    CGSensorGraph* graph_ = nullptr;
    CSpeedCtrl* speed_ = nullptr;
    CMapCtrl* map_ = nullptr;
    CT810Parser parser_;
};

TEST_F(VrkPlayerTest, SetUpKeepsToTwoGraphSlotsAndTwoViewers) {
    CVrkPlayer player(&owner_);
    // The player tells the decoder how to behave as soon as it exists.
    std::ifstream settings(Dir() / "config" / "tark810" / "settings.reg");
    const std::string stored((std::istreambuf_iterator<char>(settings)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("ffdshow"), std::string::npos);
    EXPECT_NE(stored.find("multipleInstances"), std::string::npos);

    EXPECT_EQ(player.GetState(), CVrkPlayer::kNothingOpened);
    EXPECT_EQ(player.GetPosition(), -1);
    EXPECT_EQ(player.GetDuration(), -1);
    EXPECT_EQ(player.Open(Front(), QString(), nullptr), -1);  // no graph slot yet

    player.SetSeparateGraphs(false);
    EXPECT_EQ(player.GetGraphCount(), 1);
    player.SetSeparateGraphs(true);
    player.SetSeparateGraphs(true);
    EXPECT_EQ(player.GetGraphCount(), 2);
    EXPECT_TRUE(player.IsSeparate());

    CVrkViewer* a = player.AddViewer(QStringLiteral("a"), QRect(0, 0, 50, 40), true);
    CVrkViewer* b = player.AddViewer(QStringLiteral("b"), QRect(50, 0, 50, 40), false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(player.AddViewer(QStringLiteral("c"), QRect(0, 0, 9, 9), true), nullptr);
    EXPECT_EQ(player.GetViewerCount(), 2);
    EXPECT_EQ(a->parentWidget(), &player);
    EXPECT_EQ(GetDlgCtrlID(a), 0xFFFFu);
    EXPECT_TRUE(player.IsViewerVisible(0));
    EXPECT_FALSE(player.IsViewerVisible(1));
    EXPECT_FALSE(player.IsViewerVisible(2));

    // A name seen before (case-sensitive) moves and shows that viewer.
    EXPECT_EQ(player.AddViewer(QStringLiteral("b"), QRect(60, 5, 40, 30), true), b);
    EXPECT_EQ(player.GetViewerRect(1), QRect(60, 5, 40, 30));
    EXPECT_EQ(b->geometry(), QRect(60, 5, 40, 30));
    EXPECT_TRUE(player.IsViewerVisible(1));
    EXPECT_EQ(player.AddViewer(QStringLiteral("B"), QRect(), true), nullptr);
    player.ShowViewer(1, false);
    EXPECT_FALSE(player.IsViewerVisible(1));

    // Separate: one window per graph, and the check of the first viewer's graph.
    EXPECT_EQ(player.BindViewers(), 1);
    EXPECT_EQ(player.Graph(0)->WindowCount(), 1);
    EXPECT_EQ(player.Graph(1)->WindowCount(), 1);

    CVrkPlayer empty(&owner_);
    empty.SetSeparateGraphs(true);
    EXPECT_EQ(empty.BindViewers(), 0);  // no viewers
    CVrkPlayer bare(&owner_);
    EXPECT_EQ(bare.BindViewers(), 0);  // no graph
}

TEST_F(VrkPlayerTest, OpensFrontAndRearFilesInSeparateGraphs) {
    CVrkPlayer& player = MakePlayer(true);
    const int64_t duration = player.Open(Front(), Rear(), nullptr);
    EXPECT_NEAR(double(duration), 2000.0, 80.0);
    EXPECT_EQ(player.GetChannelCount(), 2);
    EXPECT_EQ(player.GetState(), CVrkPlayer::kNothingOpened);  // open does not play
    EXPECT_TRUE(owner_.reports.empty());

    ASSERT_TRUE(player.Graph(0)->WaitUntilSettled(kSettle));
    ASSERT_TRUE(player.Graph(1)->WaitUntilSettled(kSettle));
    ASSERT_TRUE(SpinUntil(
        [&] { return player.Viewer(0)->HasFrame() && player.Viewer(1)->HasFrame(); }, kSettle));
    // Front colour bars on the left, the rear ball on black on the right.
    QImage grey(640, 180, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const QImage both = player.Capture(-1, grey);
    const double front = MeanLevel(both.copy(0, 0, 320, 180));
    const double rear = MeanLevel(both.copy(320, 0, 320, 180));
    EXPECT_GT(front, 2 * rear);
    EXPECT_LT(rear, 100.0);  // not the grey it was

    // A rear file that does not load is left out; the front plays alone.
    EXPECT_GT(player.Open(Front(), Q((Dir() / "no-such-rear.mp4").string()), nullptr), 0);
    EXPECT_EQ(player.GetChannelCount(), 1);
    const QImage alone = player.Capture(-1, grey);
    EXPECT_EQ(alone.pixel(480, 90), grey.pixel(480, 90));

    // Nor does the rear graph of an earlier recording stay beside a recording without one.
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    EXPECT_EQ(player.Graph(1)->GetState(), CGraphCore::kStopped);
    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    EXPECT_EQ(player.Graph(1)->GetState(), -1);
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    EXPECT_EQ(player.Open(Q((Dir() / "missing.mp4").string()), Rear(), nullptr), -1);
    EXPECT_EQ(player.Graph(1)->GetState(), -1);
}

TEST_F(VrkPlayerTest, TwoTrackFileFillsBothViewersOfOneGraph) {
    CVrkPlayer& player = MakePlayer(false);
    EXPECT_EQ(player.Graph(0)->WindowCount(), 2);
    ASSERT_GT(player.Open(TwoTracks(), QString(), nullptr), 0);
    EXPECT_EQ(player.GetChannelCount(), 2);
    ASSERT_TRUE(player.Graph(0)->WaitUntilSettled(kSettle));
    ASSERT_TRUE(SpinUntil(
        [&] { return player.Viewer(0)->HasFrame() && player.Viewer(1)->HasFrame(); }, kSettle));
    const QImage both = player.Capture(-1);
    EXPECT_EQ(both.size(), QSize(640, 180));
    EXPECT_GT(MeanLevel(both.copy(0, 0, 320, 180)), 2 * MeanLevel(both.copy(320, 0, 320, 180)));
    const QImage second = player.Capture(1);
    EXPECT_EQ(second.pixel(10, 10) & 0xFFFFFF, 0u);  // only the second rectangle painted

    // A one-channel recording paints only the first viewer's rectangle.
    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    EXPECT_EQ(player.GetChannelCount(), 1);
    ASSERT_TRUE(player.Graph(0)->WaitUntilSettled(kSettle));
    QImage white(640, 180, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QImage one = player.Capture(-1, white);
    EXPECT_NE(one.pixel(100, 170), white.pixel(100, 170));
    EXPECT_EQ(one.pixel(480, 90), white.pixel(480, 90));
}

TEST_F(VrkPlayerTest, TwoTrackFileWithoutRearFileFillsBothViewersInSeparateMode) {
    CVrkPlayer& player = MakePlayer(true);
    ASSERT_GT(player.Open(TwoTracks(), QString(), nullptr), 0);
    EXPECT_EQ(player.GetChannelCount(), 2);
    EXPECT_EQ(player.Graph(0)->WindowCount(), 2);
    EXPECT_EQ(player.Graph(1)->GetState(), -1);  // no rear graph runs beside it
    ASSERT_TRUE(player.Graph(0)->WaitUntilSettled(kSettle));
    ASSERT_TRUE(SpinUntil(
        [&] { return player.Viewer(0)->HasFrame() && player.Viewer(1)->HasFrame(); }, kSettle));
    QImage grey(640, 180, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const QImage both = player.Capture(-1, grey);
    EXPECT_NE(both.pixel(480, 90), grey.pixel(480, 90));  // the rear picture was painted

    // The next recording with a rear file of its own goes back to one viewer per graph.
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    EXPECT_EQ(player.Graph(0)->WindowCount(), 1);
    EXPECT_EQ(player.Graph(1)->GetState(), CGraphCore::kStopped);
}

TEST_F(VrkPlayerTest, FailedOpensReportMinusOne) {
    CVrkPlayer& player = MakePlayer(false);
    // The picture of the recording before does not stay.
    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    ASSERT_TRUE(SpinUntil([&] { return player.Viewer(0)->HasFrame(); }, kSettle));
    player.Stop();
    owner_.reports.clear();
    EXPECT_EQ(player.Open(Q((Dir() / "missing.mp4").string()), QString(), nullptr), -1);
    EXPECT_FALSE(player.Viewer(0)->HasFrame());
    EXPECT_EQ(player.Open(QString(), QString(), nullptr), -1);
    EXPECT_EQ(player.GetChannelCount(), 0);
    EXPECT_EQ(player.GetState(), CVrkPlayer::kStopped);
    EXPECT_TRUE(owner_.reports.empty());

    // A file that opens but gives no duration (sound only, nothing to show) is stopped at
    // once, and the owner hears of the stop.
    const std::string soundOnly = (Dir() / "sound-only.mp4").string();
    GError* error = nullptr;
    GstElement* writer = gst_parse_launch(
        ("audiotestsrc num-buffers=20 ! audioconvert ! avenc_aac ! mp4mux ! filesink location=" +
         soundOnly)
            .c_str(),
        &error);
    ASSERT_NE(writer, nullptr);
    gst_element_set_state(writer, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(writer);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(done, nullptr);
    gst_message_unref(done);
    gst_object_unref(bus);
    gst_element_set_state(writer, GST_STATE_NULL);
    gst_object_unref(writer);
    EXPECT_EQ(player.Open(Q(soundOnly), QString(), nullptr), -1);
    ASSERT_EQ(Messages(), std::vector<UINT>{kStopped});
    EXPECT_EQ(player.GetState(), CVrkPlayer::kStopped);
}

TEST_F(VrkPlayerTest, TelemetryScanFillsTheDisplaysAndTheTrack) {
    CVrkPlayer& player = MakePlayer(false);
    std::vector<CGps> track;
    track.push_back(CGps{});  // the owner clears its track; the player only appends
    QSignalSpy read(&player, &CVrkPlayer::TelemetryRead);
    const int64_t duration = player.Open(Front(), QString(), &track);
    ASSERT_GT(duration, 0);
    ASSERT_TRUE(WaitForTelemetry(player));
    EXPECT_EQ(read.count(), 1);

    // What the recording holds, line by line, through a parser of our own.
    const auto lines = MakeDemoTelemetry(DemoScenario::kDrive, DemoLocalTime{}, 2000, 0);
    CT810Parser reference;
    size_t samples = 0;
    std::vector<CGps> fixes;
    std::set<int32_t> fixTimes;
    for (const auto& line : lines) {
        if (reference.ParseLine(line.timeMs, line.text) == 0) {
            continue;
        }
        if (reference.isSample) {
            ++samples;
        } else if (!reference.isDateTime && reference.fix.valid) {
            fixes.push_back(reference.fix);
            fixTimes.insert(reference.fix.timeMs);
        }
    }
    ASSERT_FALSE(fixes.empty());
    EXPECT_EQ(player.LastScanLines(), int(lines.size()));
    EXPECT_FALSE(player.LastScanCut());

    ASSERT_EQ(size_t(graph_->SampleCount()), samples);
    EXPECT_EQ(graph_->Samples().front().timeMs, lines.front().timeMs);

    ASSERT_EQ(track.size(), fixes.size() + 1);
    EXPECT_EQ(track[1].timeMs, fixes[0].timeMs);
    EXPECT_EQ(track.back().dateTime, fixes.back().dateTime);

    ASSERT_EQ(map_->Points().size(), fixTimes.size());
    EXPECT_NEAR(map_->Points()[0].latitude, NmeaToDegrees(fixes[0].latitude / 100.0), 1e-9);
    EXPECT_NEAR(map_->Points()[0].longitude, NmeaToDegrees(fixes[0].longitude / 100.0), 1e-9);
    EXPECT_TRUE(map_->hasRecording);

    // One item per GPS date-time, then the closing item at the duration.
    for (const CGps& fix : fixes) {
        EXPECT_GE(speed_->FindByDateTime(fix.dateTime), 0) << fix.timeMs;
    }
    const CSpeedItem closing = speed_->Items().back();
    EXPECT_EQ(closing.timeMs, duration);
    EXPECT_EQ(closing.dateTime, 0);
    EXPECT_FLOAT_EQ(closing.speed, fixes.back().speedKmh);
    EXPECT_EQ(closing.valid, 1);

    // The next open starts the displays afresh.
    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    ASSERT_TRUE(WaitForTelemetry(player));
    EXPECT_EQ(size_t(graph_->SampleCount()), samples);
    EXPECT_EQ(map_->Points().size(), fixTimes.size());

    // A stop leaves the map without a recording.
    player.Stop();
    EXPECT_FALSE(map_->hasRecording);
}

TEST_F(VrkPlayerTest, RecordingWithoutFixClosesTheGaugeBlank) {
    CVrkPlayer& player = MakePlayer(false);
    std::vector<CGps> track;
    const QString parked =
        Q(Recording("parked", 1, 2000, DemoChannel::kFront, DemoScenario::kParkedNoFix));
    ASSERT_GT(player.Open(parked, QString(), &track), 0);
    ASSERT_TRUE(WaitForTelemetry(player));
    EXPECT_TRUE(track.empty());
    EXPECT_TRUE(map_->Points().empty());
    EXPECT_GT(graph_->SampleCount(), 0);
    ASSERT_GT(speed_->ItemCount(), 0);
    EXPECT_EQ(speed_->Items().back().valid, 0);
}

TEST_F(VrkPlayerTest, MessagesComeInsideTheOperations) {
    CVrkPlayer& player = MakePlayer(false);
    bool insideStop = false;
    bool stoppedInside = false;
    owner_.onReport = [&](const Report& r) {
        if (r.message == kStopped) {
            stoppedInside = insideStop;
        }
    };
    const int64_t duration = player.Open(Front(), QString(), nullptr);
    ASSERT_GT(duration, 0);

    player.Pause();  // nothing to pause yet
    EXPECT_TRUE(owner_.reports.empty());

    player.Play();
    ASSERT_EQ(Messages(), std::vector<UINT>{kStarted});
    EXPECT_EQ(owner_.reports[0].playerState, CVrkPlayer::kPlaying);
    EXPECT_TRUE(player.IsTimerRunning());

    player.Pause();
    ASSERT_EQ(owner_.reports.size(), 2u);
    EXPECT_EQ(owner_.reports[1].message, kPaused);
    EXPECT_EQ(owner_.reports[1].playerState, CVrkPlayer::kPaused);
    EXPECT_EQ(owner_.reports[1].wParam, WPARAM(player.GetPosition()));
    EXPECT_FALSE(player.IsTimerRunning());
    player.Pause();  // paused already
    EXPECT_EQ(owner_.reports.size(), 2u);

    // Skips report the position at once; near the end a skip goes to the last millisecond.
    owner_.reports.clear();
    player.SeekTo(800, false);
    EXPECT_TRUE(owner_.reports.empty());
    player.SkipBackward(10);
    ASSERT_EQ(Messages(), std::vector<UINT>{kPosition});
    EXPECT_EQ(owner_.reports[0].lParam, 0);
    player.SkipForward(1);
    ASSERT_EQ(owner_.reports.size(), 2u);
    EXPECT_NEAR(double(owner_.reports[1].lParam), 1000.0, 70.0);
    player.SeekTo(int(duration - 5), true);
    ASSERT_EQ(owner_.reports.size(), 3u);
    EXPECT_EQ(owner_.reports[2].lParam, duration - 5);
    player.SkipForward(10);
    ASSERT_EQ(owner_.reports.size(), 4u);
    EXPECT_EQ(owner_.reports[3].lParam, duration - 1);

    // Stop: the owner hears of it before Stop returns; skips then do nothing.
    owner_.reports.clear();
    insideStop = true;
    player.Stop();
    insideStop = false;
    ASSERT_EQ(Messages(), std::vector<UINT>{kStopped});
    EXPECT_TRUE(stoppedInside);
    EXPECT_EQ(owner_.reports[0].playerState, CVrkPlayer::kStopped);
    EXPECT_EQ(player.GetPosition(), 0);  // the graph is released
    player.SkipForward(1);
    player.SkipBackward(1);
    player.Pause();
    EXPECT_EQ(owner_.reports.size(), 1u);
    // A seek while stopped moves nothing and still reports position 0.
    player.SeekTo(1200, true);
    ASSERT_EQ(owner_.reports.size(), 2u);
    EXPECT_EQ(owner_.reports[1].message, kPosition);
    EXPECT_EQ(owner_.reports[1].lParam, 0);
}

TEST_F(VrkPlayerTest, TimerReportsOnlyWhilePlaying) {
    CVrkPlayer& player = MakePlayer(false);
    ASSERT_GT(player.Open(Q(Recording("three", 1, 3000)), QString(), nullptr), 0);
    SpinUntil([] { return false; }, 250);
    EXPECT_TRUE(owner_.reports.empty());  // opened, not playing: no timer

    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return owner_.Count(kPosition) >= 3; }, kSettle));
    int64_t previous = -1;
    for (const Report& r : owner_.reports) {
        if (r.message == kPosition) {
            EXPECT_GE(int64_t(r.lParam), previous);
            previous = r.lParam;
        }
    }
    player.Pause();
    const size_t afterPause = owner_.reports.size();
    SpinUntil([] { return false; }, 350);
    EXPECT_EQ(owner_.reports.size(), afterPause);

    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return owner_.reports.size() > afterPause + 2; }, kSettle));
    player.Stop();
    const size_t afterStop = owner_.reports.size();
    SpinUntil([] { return false; }, 350);
    EXPECT_EQ(owner_.reports.size(), afterStop);
    EXPECT_FALSE(player.IsTimerRunning());
}

TEST_F(VrkPlayerTest, EndOfRecordingGivesStoppedThenPositionZero) {
    CVrkPlayer& player = MakePlayer(false);
    const int64_t duration = player.Open(Front(), QString(), nullptr);
    ASSERT_GT(duration, 0);
    player.SeekTo(int(duration - 400), false);
    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return owner_.Count(kStopped) > 0; }, kSettle));
    EXPECT_EQ(player.GetState(), CVrkPlayer::kStopped);
    EXPECT_FALSE(player.IsTimerRunning());
    size_t stoppedAt = 0;
    while (owner_.reports[stoppedAt].message != kStopped) {
        ++stoppedAt;
    }
    ASSERT_LT(stoppedAt + 1, owner_.reports.size());
    EXPECT_EQ(owner_.reports[stoppedAt + 1].message, kPosition);
    EXPECT_EQ(owner_.reports[stoppedAt + 1].lParam, 0);
    EXPECT_EQ(owner_.Count(kStopped), 1);

    // The owner may open the next recording from inside its stopped handler.
    owner_.reports.clear();
    owner_.onReport = [&](const Report& r) {
        if (r.message == kStopped && owner_.Count(kStopped) == 1) {
            ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
            player.Play();
        }
    };
    player.Open(Front(), QString(), nullptr);
    player.SeekTo(int(duration - 300), false);
    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return owner_.Count(kStopped) > 0; }, kSettle));
    SpinUntil([] { return false; }, 150);
    EXPECT_EQ(player.GetState(), CVrkPlayer::kPlaying);
    EXPECT_TRUE(player.IsTimerRunning());

    // The window may go while playing, with an end report still on its way.
    player.SeekTo(int(duration - 50), false);
    owner_.player = nullptr;
    delete player_;
    player_ = nullptr;
    SpinUntil([] { return false; }, 300);
}

// A recording opened to be held paused: its picture, the paused report and no timer; play goes
// on from there. Nothing opened, there is nothing to hold.
TEST_F(VrkPlayerTest, AnOpenedRecordingCanBeHeldPaused) {
    CVrkPlayer& player = MakePlayer(false);
    player.PauseOpened();
    EXPECT_TRUE(owner_.reports.empty());
    EXPECT_EQ(player.GetState(), CVrkPlayer::kNothingOpened);

    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    player.SeekTo(800, false);
    player.PauseOpened();
    EXPECT_EQ(player.GetState(), CVrkPlayer::kPaused);
    EXPECT_FALSE(player.IsTimerRunning());
    ASSERT_EQ(owner_.Count(kPaused), 1);
    EXPECT_EQ(owner_.Count(kStarted), 0);
    EXPECT_TRUE(SpinUntil([&] { return player.Viewer(0)->HasFrame(); }, kSettle));
    SpinUntil([] { return false; }, 300);
    EXPECT_NEAR(player.GetPosition(), 800, 100) << "it stands still";
    player.Play();
    EXPECT_EQ(player.GetState(), CVrkPlayer::kPlaying);
    ASSERT_TRUE(SpinUntil([&] { return player.GetPosition() > 1000; }, kSettle));
}

// The owner hears of a read that failed as of an end (stopped, then the position), but the
// player keeps it as a failure: the file, how far it played and what the reader said. A
// recording played to its end leaves none, and the next open forgets it.
TEST_F(VrkPlayerTest, AFailedReadStopsAsAnEndAndIsKeptAsAFailure) {
    CVrkPlayer& player = MakePlayer(false);
    const int64_t duration = player.Open(Front(), QString(), nullptr);
    ASSERT_GT(duration, 0);
    player.SeekTo(int(duration - 300), false);
    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return owner_.Count(kStopped) > 0; }, kSettle));
    EXPECT_FALSE(player.LastPlaybackFailure().has_value());

    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return player.GetPosition() >= 500; }, kSettle));
    owner_.reports.clear();
    GstElement* source = gst_bin_get_by_name(GST_BIN(player.Graph(0)->Core()->Pipeline()), "file");
    ASSERT_NE(source, nullptr);
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                        "Could not read from resource.");
    gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error,
                                                           "gstfilesrc.c(1): gst_file_src_fill "
                                                           "(): /GstPipeline:graph:\n"
                                                           "system error: Input/output error"));
    g_error_free(error);
    gst_object_unref(source);
    ASSERT_TRUE(SpinUntil([&] { return owner_.Count(kStopped) > 0; }, kSettle));
    EXPECT_EQ(player.GetState(), CVrkPlayer::kStopped);
    EXPECT_EQ(owner_.reports.front().message, kStopped);
    ASSERT_TRUE(player.LastPlaybackFailure().has_value());
    const CVrkPlayer::PlaybackFailure failure = *player.LastPlaybackFailure();
    EXPECT_EQ(failure.path, Front());
    EXPECT_GE(failure.positionMs, 500);
    EXPECT_LT(failure.positionMs, duration - 200) << "where it failed, not the end";
    EXPECT_EQ(failure.reason, QStringLiteral("Could not read from resource. Input/output error"));

    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    EXPECT_FALSE(player.LastPlaybackFailure().has_value());
}

// The next recording made ready while one plays: at the end the owner's open takes its graphs
// over (here a two-track file shown on both viewers of separate graphs), and the ended graphs
// are torn down off the window's thread. An open of other files drops what was made ready.
TEST_F(VrkPlayerTest, NextRecordingMadeReadyIsTakenOverAtTheEnd) {
    CVrkPlayer& player = MakePlayer(true);
    const int64_t duration = player.Open(Front(), Rear(), nullptr);
    ASSERT_GT(duration, 0);
    EXPECT_FALSE(player.LastOpenWasPrepared());
    player.PrepareNext(TwoTracks(), QString());
    EXPECT_TRUE(player.NextPrepared(TwoTracks(), QString()));
    int64_t next = 0;
    owner_.onReport = [&](const Report& r) {
        if (r.message == kStopped && next == 0) {
            next = player.Open(TwoTracks(), QString(), nullptr);
            player.Play();
        }
    };
    player.SeekTo(int(duration - 300), false);
    player.Play();
    ASSERT_TRUE(SpinUntil([&] { return next != 0; }, kSettle));
    EXPECT_NEAR(double(next), 2000.0, 80.0);
    EXPECT_TRUE(player.LastOpenWasPrepared());
    EXPECT_FALSE(player.NextPrepared(TwoTracks(), QString()));
    EXPECT_EQ(player.GetState(), CVrkPlayer::kPlaying);
    EXPECT_EQ(player.GetChannelCount(), 2);
    EXPECT_EQ(player.Graph(0)->WindowCount(), 2);
    EXPECT_EQ(player.Graph(1)->GetState(), -1);
    player.Viewer(1)->ClearFrame();
    ASSERT_TRUE(SpinUntil([&] { return player.Viewer(1)->HasFrame(); }, kSettle))
        << "the second track reaches the rear viewer";
    ASSERT_TRUE(SpinUntil([&] { return player.GetPosition() > 300; }, kSettle));
    owner_.onReport = nullptr;

    // Made ready for one recording, asked to open another: built afresh, the other dropped.
    player.PrepareNext(Front(), Rear());
    ASSERT_GT(player.Open(Front(), QString(), nullptr), 0);
    EXPECT_FALSE(player.LastOpenWasPrepared());
    EXPECT_FALSE(player.NextPrepared(Front(), Rear()));
    EXPECT_EQ(player.GetChannelCount(), 1);

    // A file that cannot be opened fails as without the preparation.
    const QString missing = Q((Dir() / "gone.mp4").string());
    player.PrepareNext(missing, QString());
    EXPECT_EQ(player.Open(missing, QString(), nullptr), -1);
    EXPECT_FALSE(player.LastOpenWasPrepared());
}

TEST_F(VrkPlayerTest, RateIsStoredAsGivenAndClampedByTheGraph) {
    CVrkPlayer& player = MakePlayer(true);
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    player.Play();
    struct {
        float asked;
        double plays;
    } cases[] = {{3.0f, 2.0}, {0.25f, 0.5}, {1.5f, 1.5}, {1.0f, 1.0}};
    for (const auto& c : cases) {
        player.SetRate(c.asked);
        EXPECT_FLOAT_EQ(player.Rate(), c.asked);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(player.Graph(i)->WaitUntilSettled(kSettle));
            EXPECT_DOUBLE_EQ(player.Graph(i)->GetPlayingRate(), c.plays) << c.asked << " " << i;
        }
    }
    player.Stop();
}

TEST_F(VrkPlayerTest, BrightnessWhileStoppedIsKeptForTheNextOpen) {
    CVrkPlayer& player = MakePlayer(true);
    player.SetReapplyPictureOnOpen(true);
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    player.Play();
    player.SetBrightness(60);
    EXPECT_EQ(player.Graph(0)->Brightness(), 60);
    EXPECT_EQ(player.Graph(1)->Brightness(), 60);
    player.Stop();
    player.SetBrightness(-30);
    EXPECT_EQ(player.Brightness(), -30);
    // Both pictures of the next recording pass their filters with the new value.
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    for (int i = 0; i < 2; ++i) {
        GstElement* filter = gst_bin_get_by_name(GST_BIN(player.Graph(i)->Core()->Pipeline()),
                                                 "Norvik Brightness 1");
        ASSERT_NE(filter, nullptr) << i;
        double level = 0;
        g_object_get(filter, "brightness", &level, nullptr);
        gst_object_unref(filter);
        EXPECT_DOUBLE_EQ(level, -30 / 255.0) << i;
    }
    player.Stop();
}

struct ReaderCase {
    const char* name;
    std::function<int(int call, char* buffer, int* size, int* timeMs)> read;
    int lines;  // lines the scan takes before it stops
    bool cut;   // the scan gave up rather than reaching the end
};

TEST_F(VrkPlayerTest, TheScanEndsWhateverTheReaderDoes) {
    const ReaderCase cases[] = {
        {"AlwaysFailing", [](int, char*, int*, int*) { return 5; }, 0, true},
        {"FailingAfterSomeLines",
         [](int call, char* buffer, int*, int* timeMs) {
             if (call >= 3)
                 return 1;
             std::strcpy(buffer, "[  +0.10  +0.20  +0.30");
             *timeMs = call * 100;
             return 0;
         },
         3, true},
        {"NeverEnding",
         [](int, char* buffer, int*, int*) {
             buffer[0] = 'x';
             return 0;
         },
         CVrkPlayer::kMaxTelemetrySamples, true},
        // Samples without a line count against the same bound as lines.
        {"EmptySamplesForever", [](int, char*, int*, int*) { return 39; }, 0, true},
        {"EmptySamplesBetweenLines",
         [](int call, char* buffer, int*, int*) {
             if (call % 2 == 0)
                 return 39;
             buffer[0] = 'x';
             return 0;
         },
         CVrkPlayer::kMaxTelemetrySamples / 2, true},
        {"FailingBetweenEveryLine",
         [](int call, char* buffer, int*, int*) {
             if (call % 8 != 7)
                 return 2;
             buffer[0] = 'x';
             return 0;
         },
         CVrkPlayer::kMaxReadFailures / 7, true},
        {"UnterminatedLine",
         [](int call, char* buffer, int* size, int*) {
             if (call > 0)
                 return 38;
             std::memset(buffer, '[', size_t(*size));
             return 0;
         },
         1, false},
    };
    CVrkPlayer& player = MakePlayer(false);
    for (const ReaderCase& c : cases) {
        int calls = 0;
        player.SetTelemetryLineReader([&](char* buffer, int* size, int* timeMs) {
            return c.read(calls++, buffer, size, timeMs);
        });
        const auto start = std::chrono::steady_clock::now();
        const int64_t duration = player.Open(Front(), QString(), nullptr);
        EXPECT_GT(duration, 0) << c.name;
        ASSERT_TRUE(WaitForTelemetry(player, 60000)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
        EXPECT_EQ(player.LastScanLines(), c.lines) << c.name;
        EXPECT_EQ(player.LastScanCut(), c.cut) << c.name;
        // However the scan ended, the gauge closes the recording.
        ASSERT_GT(speed_->ItemCount(), 0) << c.name;
        EXPECT_EQ(speed_->Items().back().timeMs, duration) << c.name;
    }
    EXPECT_EQ(graph_->SampleCount(), 1);  // the unterminated line, read inside its buffer
}

// A card so slow that every telemetry read waits for the event loop to turn: the reader gets
// one token per tick of a timer on the user-interface thread, so a read there would never get
// past its first line. Opening another recording in the middle of the read leaves only the new
// recording's lines on screen, and a stop ends the read.
TEST_F(VrkPlayerTest, SlowTelemetryArrivesWhileTheWindowTurns) {
    CVrkPlayer& player = MakePlayer(false);
    // Shared with the readers, which may outlive this test's locals by one read.
    auto tokens = std::make_shared<std::counting_semaphore<>>(0);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        tokens->release();
    });
    timer.start(2);
    auto slowReader = [tokens](const QString& path) {
        auto reader = std::make_shared<CTelemetryTrackReader>();
        EXPECT_TRUE(reader->OpenFile(path.toStdString()));
        return [tokens, reader](char* buffer, int* size, int* timeMs) {
            if (!tokens->try_acquire_for(std::chrono::seconds(1)))
                return 1;
            return reader->ReadLine(buffer, size, timeMs);
        };
    };
    auto turnUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    const QString parked =
        Q(Recording("parked", 1, 2000, DemoChannel::kFront, DemoScenario::kParkedNoFix));

    std::vector<CGps> track;
    player.SetTelemetryLineReader(slowReader(Front()));
    ASSERT_GT(player.Open(Front(), QString(), &track), 0);
    EXPECT_TRUE(player.IsReadingTelemetry());
    const int ticksAtOpen = ticks;
    ASSERT_TRUE(turnUntil([&] { return graph_->SampleCount() > 0; }));
    EXPECT_TRUE(player.IsReadingTelemetry()) << "the drive's read is still going";
    EXPECT_GT(ticks, ticksAtOpen);

    track.clear();  // as the owner does before every open
    player.SetTelemetryLineReader(slowReader(parked));
    ASSERT_GT(player.Open(parked, QString(), &track), 0);
    ASSERT_TRUE(WaitForTelemetry(player));
    // Everything on screen is the parked recording's, line for line.
    std::vector<GSensorSample> expected;
    CT810Parser reference;
    for (const auto& line :
         MakeDemoTelemetry(DemoScenario::kParkedNoFix, DemoLocalTime{}, 2000, 0)) {
        if (reference.ParseLine(line.timeMs, line.text) && reference.isSample)
            expected.push_back(
                {reference.sample.x, reference.sample.y, reference.sample.z, line.timeMs});
    }
    ASSERT_FALSE(expected.empty());
    const auto& shown = graph_->Samples();
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(std::tie(shown[i].x, shown[i].y, shown[i].z, shown[i].timeMs),
                  std::tie(expected[i].x, expected[i].y, expected[i].z, expected[i].timeMs))
            << i;
    }
    EXPECT_TRUE(map_->Points().empty());
    EXPECT_TRUE(track.empty());
    ASSERT_GT(speed_->ItemCount(), 0);
    EXPECT_EQ(speed_->Items().back().valid, 0);

    // A stop in the middle of a read: nothing of it arrives afterwards.
    player.SetTelemetryLineReader(slowReader(Front()));
    ASSERT_GT(player.Open(Front(), QString(), &track), 0);
    ASSERT_TRUE(turnUntil([&] { return graph_->SampleCount() > 0; }));
    player.Stop();
    EXPECT_FALSE(player.IsReadingTelemetry());
    const size_t samplesAtStop = graph_->SampleCount();
    const size_t trackAtStop = track.size();
    const int ticksAtStop = ticks;
    turnUntil([&] { return ticks > ticksAtStop + 50; });
    EXPECT_EQ(graph_->SampleCount(), samplesAtStop);
    EXPECT_EQ(track.size(), trackAtStop);
    ASSERT_GT(speed_->ItemCount(), 0);
    EXPECT_NE(speed_->Items().back().dateTime, 0) << "no closing item after a stop";
}

TEST_F(VrkPlayerTest, VolumeReachesEveryGraph) {
    CVrkPlayer& player = MakePlayer(true);
    EXPECT_EQ(player.Volume(), 50);
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    player.Stop();
    // Set while stopped (the volume slider may move at any time), kept for the next open.
    player.SetVolume(30);
    EXPECT_EQ(player.Volume(), 30);
    ASSERT_GT(player.Open(Front(), Rear(), nullptr), 0);
    for (int i = 0; i < 2; ++i) {
        GstElement* pipeline = player.Graph(i)->Core()->Pipeline();
        ASSERT_NE(pipeline, nullptr);
        GstElement* renderer = gst_bin_get_by_name(GST_BIN(pipeline), "DirectSound Audio Renderer");
        ASSERT_NE(renderer, nullptr);
        GstElement* volume = gst_bin_get_by_name(GST_BIN(renderer), "volume");
        ASSERT_NE(volume, nullptr);
        double level = 0;
        g_object_get(volume, "volume", &level, nullptr);
        EXPECT_NEAR(level, 0.3, 1e-6) << i;
        gst_object_unref(volume);
        gst_object_unref(renderer);
    }
}

}  // namespace
