#include "playback/channel_graph.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "controls/vrk_viewer.h"
#include "playback/graph_core.h"
#include "playback/gst_support.h"
#include "recording_fixture.h"

namespace {

constexpr int kSettle = 5000;

// The windows belong to the fixture and the graphs to the test bodies, so a graph is destroyed
// before the viewers whose raw pointers it was given.
class ChannelGraphTest : public RecordingFixture {
protected:
    void SetUp() override {
        window1_ = std::make_unique<CVrkViewer>();
        window2_ = std::make_unique<CVrkViewer>();
        window1_->resize(160, 96);
        window2_->resize(160, 96);
    }

    // A graph bound to one or two windows and loaded with the file, cued.
    std::unique_ptr<CChannelGraph> Loaded(const std::string& path, int windowCount) {
        auto graph = std::make_unique<CChannelGraph>();
        graph->BindWindows(windowCount, window1_.get(),
                           windowCount == 2 ? window2_.get() : nullptr);
        // The load is checked with EXPECT because ASSERT cannot be used in a function that returns
        // a value; after a failed load the caller still gets a graph object.
        EXPECT_TRUE(graph->Load(QString::fromStdString(path)));
        return graph;
    }

    // The lookup also searches nested bins and returns a new reference, which the caller must
    // release. Null means either that there is no pipeline or that no element has this name.
    static GstElement* Element(CChannelGraph& graph, const char* name) {
        GstElement* pipeline = graph.Core() ? graph.Core()->Pipeline() : nullptr;
        return pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), name) : nullptr;
    }
    static bool Has(CChannelGraph& graph, const char* name) {
        GstElement* element = Element(graph, name);
        if (element)
            gst_object_unref(element);
        return element != nullptr;
    }
    // An absent element also gives false, so a test that expects an unlinked input checks Has
    // first.
    static bool InputLinked(CChannelGraph& graph, const char* name) {
        GstElement* element = Element(graph, name);
        if (!element)
            return false;
        GstPad* pad = gst_element_get_static_pad(element, "sink");
        const bool linked = pad && gst_pad_is_linked(pad);
        if (pad)
            gst_object_unref(pad);
        gst_object_unref(element);
        return linked;
    }

    // Mean of red, green and blue over the picture.
    static double MeanLevel(const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                sum += qRed(p) + qGreen(p) + qBlue(p);
            }
        }
        // The result lies between 0 and 255; a pure blue pixel counts as 255 / 3 = 85. Starting
        // the product with 3.0 makes it a double throughout. The image must have pixels, or this
        // divides zero by zero.
        return sum / (3.0 * image.width() * image.height());
    }

    // The picture a paused graph shows once a seek to `ms` has settled, with the event loop
    // run in between so that what the graph hands over on it arrives.
    static QImage ShownAfterSeek(CChannelGraph& graph, int ms) {
        EXPECT_TRUE(graph.SetPosition(ms));
        // The spin condition never holds, so each pass turns the event loop for its full time
        // limit. Events delivered there may give the graph new work, which the wait of the next
        // pass covers.
        for (int pass = 0; pass < 3; ++pass) {
            EXPECT_TRUE(graph.WaitUntilSettled(kSettle));
            SpinUntil([] { return false; }, 60);
        }
        QImage picture;
        EXPECT_TRUE(graph.CaptureFrame(0, &picture));
        return picture;
    }

    std::unique_ptr<CVrkViewer> window1_;
    std::unique_ptr<CVrkViewer> window2_;
};

// The picture of the first video at `ms` (the last one past the end), decoded from the start by
// a plain pipeline of the same decoder: what a paused seek there must show.
QImage DecodedFrameAt(const std::string& path, int ms) {
    // Linking the demuxer to h264parse selects the H.264 stream. With sync=false frames come as
    // fast as they decode instead of in real time. BGRx is the byte order of QImage::Format_RGB32
    // on a little-endian machine, so no conversion is needed below.
    const std::string description = "filesrc location=\"" + path +
                                    "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! "
                                    "video/x-raw,format=BGRx ! appsink name=frames sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr)
        return {};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QImage picture;
    for (;;) {
        GstSample* sample = nullptr;
        // Blocks until a frame is ready. At the end of the stream the sample is null, so picture
        // keeps the last frame, which is the answer for a position past the end.
        g_signal_emit_by_name(sink, "pull-sample", &sample);
        if (sample == nullptr)
            break;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        // QImage only wraps the mapped memory, so copy() is needed before the unmap below. The
        // stride is passed because rows may be padded.
        picture =
            QImage(map.data, info.width, info.height, info.stride[0], QImage::Format_RGB32).copy();
        gst_buffer_unmap(buffer, &map);
        // The wanted frame is the first one that ends after ms. At 15 frames a second, 1500 ms
        // stops at the frame lasting from 1466.7 to 1533.3 ms; a position equal to a frame's end
        // belongs to the next frame.
        const bool reached = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer) >
                             static_cast<GstClockTime>(ms) * GST_MSECOND;
        gst_sample_unref(sample);
        if (reached)
            break;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return picture;
}

// A plug-in feature taken out of the registry for as long as this lives, as on a machine
// that lacks it.
class MissingFeature {
public:
    // Keeps its own reference to the feature, so the object outlives its removal from the registry
    // and can be put back. When the name is not listed, feature_ stays null and Removed tells the
    // test.
    explicit MissingFeature(const char* name) {
        // Its plug-in is loaded first: loading it later (for another of its features) would
        // register this one again.
        if (GstPluginFeature* listed = gst_registry_lookup_feature(gst_registry_get(), name)) {
            feature_ = gst_plugin_feature_load(listed);
            gst_object_unref(listed);
        }
        if (feature_)
            gst_registry_remove_feature(gst_registry_get(), feature_);
    }
    // Runs on an early ASSERT return as well, so later tests find the feature again.
    ~MissingFeature() {
        if (feature_) {
            gst_registry_add_feature(gst_registry_get(), feature_);
            gst_object_unref(feature_);
        }
    }
    bool Removed() const { return feature_ != nullptr; }

private:
    GstPluginFeature* feature_ = nullptr;
};

// One row of the build table: name labels the test, the next three members choose the recording
// and the windows, and the rest say what the graph must show and contain.
struct BuildCase {
    const char* name;
    int videoTracks;
    int windowCount;
    DemoSound sound;
    bool window2Shows;
    const char* audioDecoder;  // nullptr: no decoder in the graph
    bool secondDecoderIdle;    // a second decoder in the graph, not connected
};

class GraphBuildTest : public ChannelGraphTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(GraphBuildTest, BuildsByVideoAndWindowCount) {
    const BuildCase& c = GetParam();
    auto graph = Loaded(Clip(c.videoTracks, c.sound), c.windowCount);
    EXPECT_EQ(graph->GetVideoCount(), c.videoTracks);
    EXPECT_EQ(graph->GetState(), CGraphCore::kStopped);
    EXPECT_NEAR(double(graph->GetDuration()), 2000.0, 80.0);

    // The cued picture reaches the first window through the event loop.
    EXPECT_TRUE(SpinUntil([&] { return window1_->HasFrame(); }, kSettle));
    ASSERT_TRUE(graph->Run());
    EXPECT_EQ(graph->GetState(), CGraphCore::kRunning);
    SpinUntil([&] { return graph->GetPosition() > 300; }, kSettle);
    EXPECT_TRUE(window1_->HasFrame());
    // Only two videos on two windows fill the second viewer; one video bound to two windows leaves
    // it empty, and CaptureFrame(1) then answers false.
    EXPECT_EQ(window2_->HasFrame(), c.window2Shows);
    QImage second;
    EXPECT_EQ(graph->CaptureFrame(1, &second), c.window2Shows);

    if (c.audioDecoder) {
        EXPECT_TRUE(InputLinked(*graph, c.audioDecoder));
    } else {
        EXPECT_FALSE(Has(*graph, "COREAAC AUDIO"));
        EXPECT_FALSE(Has(*graph, "CoreAAC Decoder"));
    }
    EXPECT_EQ(Has(*graph, "DirectSound Audio Renderer"), c.sound != DemoSound::kNone);
    if (c.sound != DemoSound::kNone) {
        EXPECT_TRUE(InputLinked(*graph, "DirectSound Audio Renderer"));
    }
    if (c.secondDecoderIdle) {
        EXPECT_TRUE(Has(*graph, "FFDShow Decoder2"));
        EXPECT_FALSE(InputLinked(*graph, "FFDShow Decoder2"));
    }
    EXPECT_TRUE(graph->Stop());
    EXPECT_EQ(graph->GetState(), CGraphCore::kStopped);
    graph->Release();
    EXPECT_EQ(graph->GetState(), -1);
}

// The sound decoder depends on the number of videos: COREAAC AUDIO with one, CoreAAC Decoder with
// two, whatever the window count. The name generator has to return letters and digits only, so the
// row names have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Builds, GraphBuildTest,
    ::testing::Values(
        BuildCase{"OneVideoOneWindowAac", 1, 1, DemoSound::kAac, false, "COREAAC AUDIO", false},
        BuildCase{"OneVideoOnTwoWindows", 1, 2, DemoSound::kAac, false, "COREAAC AUDIO", false},
        BuildCase{"OneVideoPcm", 1, 1, DemoSound::kPcm, false, nullptr, false},
        BuildCase{"OneVideoSilent", 1, 1, DemoSound::kNone, false, nullptr, false},
        BuildCase{"TwoVideosOnOneWindow", 2, 1, DemoSound::kAac, false, "CoreAAC Decoder", true},
        BuildCase{"TwoVideosOnTwoWindows", 2, 2, DemoSound::kAac, true, "CoreAAC Decoder", false}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelGraphTest, TwoWindowsShowFrontAndRearPictures) {
    auto graph = Loaded(Clip(2, DemoSound::kAac), 2);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    QImage front, rear;
    ASSERT_TRUE(graph->CaptureFrame(0, &front));
    ASSERT_TRUE(graph->CaptureFrame(1, &rear));
    // The front camera shows colour bars, the rear one a ball on black.
    EXPECT_GT(MeanLevel(front), 2 * MeanLevel(rear));
}

// The viewers get frames made at their own sizes (and again after a resize), while a capture
// still holds the whole frame as decoded.
TEST_F(ChannelGraphTest, FramesComeAtTheViewersSizesAndCapturesAtTheRecordingsSize) {
    window1_->resize(64, 40);
    window2_->resize(30, 18);
    auto graph = Loaded(Clip(2, DemoSound::kAac), 2);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    ASSERT_TRUE(SpinUntil([&] { return window1_->HasFrame() && window2_->HasFrame(); }, kSettle));
    EXPECT_EQ(window1_->Frame().size(), QSize(64, 40));
    EXPECT_EQ(window2_->Frame().size(), QSize(30, 18));
    QImage front, rear;
    ASSERT_TRUE(graph->CaptureFrame(0, &front));
    ASSERT_TRUE(graph->CaptureFrame(1, &rear));
    EXPECT_EQ(front.size(), QSize(160, 96));
    EXPECT_EQ(rear.size(), QSize(160, 96));
    EXPECT_GT(MeanLevel(front), 2 * MeanLevel(rear));

    window1_->resize(100, 60);
    ASSERT_TRUE(graph->Run());
    EXPECT_TRUE(SpinUntil([&] { return window1_->Frame().size() == QSize(100, 60); }, kSettle));
    EXPECT_EQ(window2_->Frame().size(), QSize(30, 18));
    graph->Pause();
    ASSERT_TRUE(graph->CaptureFrame(0, &front));
    EXPECT_EQ(front.size(), QSize(160, 96));
}

// A viewer resized again and again while it plays: the chain takes each new size and plays on
// (a new size asked while the converter held a frame of the old one used to stop the chain,
// "not negotiated", in most runs of this test).
TEST_F(ChannelGraphTest, ResizingWhilePlayingNeverStopsThePicture) {
    window1_->resize(64, 40);
    auto graph = Loaded(Clip(2, DemoSound::kAac, 4000), 2);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    ASSERT_TRUE(graph->Run());
    int resizes = 0;
    // The condition doubles as the loop body: each poll resizes the viewer, 64 x 40 on odd calls
    // and 100 x 60 on even ones, until play passes 1200 ms. The 4-second clip leaves room to go on
    // playing after that.
    ASSERT_TRUE(SpinUntil(
        [&] {
            const bool wide = ++resizes % 2 == 0;
            window1_->resize(wide ? 100 : 64, wide ? 60 : 40);
            return graph->GetPosition() > 1200;
        },
        kSettle));
    // A size not used in the loop, so a frame left over from there cannot satisfy the wait.
    window1_->resize(120, 72);
    EXPECT_TRUE(SpinUntil([&] { return window1_->Frame().size() == QSize(120, 72); }, kSettle))
        << "after " << resizes << " resizes";
    EXPECT_EQ(graph->GetState(), CGraphCore::kRunning);
}

TEST_F(ChannelGraphTest, CaptureGivesThePictureTopRowFirst) {
    auto graph = Loaded(Clip(1, DemoSound::kAac), 1);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    QImage picture;
    ASSERT_TRUE(graph->CaptureFrame(0, &picture));
    ASSERT_EQ(picture.size(), QSize(160, 96));
    // Colour bars: grey-white, then yellow at the top; the bottom rows are dark blocks.
    const QRgb white = picture.pixel(10, 10);
    // Seven bars of 160 / 7 = 22.9 pixels: the centre of the second is at 3/14 of the width, 160 *
    // 3 / 14 = 34. Yellow has strong red and weak blue, so swapped channels would show too.
    const QRgb yellow = picture.pixel(160 * 3 / 14, 10);
    EXPECT_GT(qRed(white), 150);
    EXPECT_GT(qBlue(white), 150);
    EXPECT_GT(qRed(yellow), 150);
    EXPECT_GT(qGreen(yellow), 150);
    EXPECT_LT(qBlue(yellow), 80);
    // A picture delivered upside down would have its dark blocks on top and fail here.
    EXPECT_GT(MeanLevel(picture.copy(0, 0, 160, 40)), MeanLevel(picture.copy(0, 80, 160, 16)));

    // Without a graph there is nothing to capture and nothing fails.
    CChannelGraph idle;
    QImage untouched;
    // True here does not mean that a picture was delivered; the image has to be tested for null.
    EXPECT_TRUE(idle.CaptureFrame(0, &untouched));
    EXPECT_TRUE(untouched.isNull());

    // The window paints the frame it was handed, stretched to its rectangle.
    window1_->resize(320, 192);
    ASSERT_TRUE(SpinUntil([&] { return window1_->HasFrame(); }, kSettle));
    // grab renders the widget through its paint code. The picture is twice the frame size, so (20,
    // 20) here is (10, 10) above. The saved file is for looking at and takes no part in the
    // checks.
    const QImage shown = window1_->grab().toImage();
    shown.save(QString::fromStdString(
        (std::filesystem::path(TARK_BUILD_DIR) / "viewer_frame.png").string()));
    EXPECT_GT(qRed(shown.pixel(20, 20)), 150);
    EXPECT_LT(qBlue(shown.pixel(320 * 3 / 14, 20)), 80);
}

TEST_F(ChannelGraphTest, ViewerIsBlackWithoutFrame) {
    window1_->resize(40, 30);
    const QImage shown = window1_->grab().toImage();
    // The mask drops the alpha byte: opaque black is 0xFF000000.
    EXPECT_EQ(shown.pixel(20, 15) & 0xFFFFFF, 0u);
}

TEST_F(ChannelGraphTest, PositionsAndStatesInMilliseconds) {
    auto graph = Loaded(Clip(1, DemoSound::kAac), 1);
    EXPECT_EQ(graph->GetPosition(), 0);
    EXPECT_TRUE(graph->SetPosition(1200));
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_NEAR(double(graph->GetPosition()), 1200.0, 70.0);
    // Stop only from running or paused; pause always.
    EXPECT_FALSE(graph->Stop());
    EXPECT_TRUE(graph->Pause());
    EXPECT_EQ(graph->GetState(), CGraphCore::kPaused);
    EXPECT_TRUE(graph->Run());
    ASSERT_TRUE(SpinUntil([&] { return graph->GetPosition() > 1400; }, kSettle));
    EXPECT_FALSE(graph->Run());  // already running
    EXPECT_TRUE(graph->Pause());
    const int64_t paused = graph->GetPosition();
    QThread::msleep(200);
    EXPECT_EQ(graph->GetPosition(), paused);
    EXPECT_LE(graph->GetPosition(), graph->GetDuration());
}

// A frame sink that is slow now and then (every third frame reaches it 200 ms late, as on a
// machine that cannot keep up): frames that come too late are dropped instead of shown late,
// and the position reported is that of a picture shown, never the clock's.
TEST_F(ChannelGraphTest, LateFramesAreDroppedAndThePositionIsThePictureShown) {
    auto graph = Loaded(Clip(1, DemoSound::kAac, 4000), 1);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    struct Consumer {
        std::mutex mutex;
        std::set<int64_t> framesMs{0};  // every frame that reached the sink (the cued one, 0,
                                        // came before the watch)
        int count = 0;
    } consumer;
    GstElement* sink = Element(*graph, "Mixing Renderer9");
    ASSERT_NE(sink, nullptr);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    GstPadProbe slow(
        input, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<Consumer*>(data);
            const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
            bool late = false;
            {
                std::lock_guard<std::mutex> lock(c->mutex);
                c->framesMs.insert(static_cast<int64_t>(pts / GST_MSECOND));
                late = ++c->count % 3 == 0;
            }
            if (late)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return GST_PAD_PROBE_OK;
        },
        &consumer);
    gst_object_unref(input);
    gst_object_unref(sink);

    ASSERT_TRUE(graph->Run());
    std::vector<int64_t> positions;
    SpinUntil(
        [&] {
            positions.push_back(graph->GetPosition());
            return positions.back() > 2500;
        },
        kSettle);
    EXPECT_GT(graph->Core()->FramesDropped(0), 0u);
    graph->Pause();
    EXPECT_GT(window1_->FramesReceived(), 5);
    std::lock_guard<std::mutex> lock(consumer.mutex);
    // Until the first frame played has been shown the sink's clock answers (a slow machine may
    // take a while to show it); from then on every position is that of a picture shown.
    auto shown = std::find_if(positions.begin(), positions.end(), [&](int64_t position) {
        return consumer.framesMs.count(position) > 0;
    });
    int notAFrame = 0;
    for (auto it = shown; it != positions.end(); ++it) {
        notAFrame += consumer.framesMs.count(*it) == 0 ? 1 : 0;
    }
    EXPECT_EQ(notAFrame, 0) << "of " << positions.size() << " positions";
    EXPECT_GT(positions.back(), 2500);
}

TEST_F(ChannelGraphTest, RateIsClampedWhenApplied) {
    auto graph = Loaded(Clip(1, DemoSound::kAac, 3000), 1);
    ASSERT_TRUE(graph->Run());
    // Requests are clamped to 0.5 to 2.0: 3.0 plays at 2.0 and 0.25 at 0.5, while 1.5 passes
    // unchanged. Core()->Rate() and GetPlayingRate() must agree, and changing the rate must not
    // interrupt play.
    struct {
        float asked;
        double plays;
    } cases[] = {{3.0f, 2.0}, {0.25f, 0.5}, {1.0f, 1.0}, {1.5f, 1.5}};
    for (const auto& c : cases) {
        ASSERT_TRUE(graph->SetRate(c.asked));
        ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
        EXPECT_FLOAT_EQ(graph->Core()->Rate(), float(c.plays)) << c.asked;
        EXPECT_DOUBLE_EQ(graph->GetPlayingRate(), c.plays) << c.asked;
        EXPECT_EQ(graph->GetState(), CGraphCore::kRunning);
    }
    // A paused graph keeps the rate for its next run.
    ASSERT_TRUE(graph->Pause());
    ASSERT_TRUE(graph->SetRate(4.0f));
    EXPECT_EQ(graph->GetState(), CGraphCore::kPaused);
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_DOUBLE_EQ(graph->GetPlayingRate(), 2.0);
}

TEST_F(ChannelGraphTest, SkipsStayInsideTheRecording) {
    auto graph = Loaded(Clip(1, DemoSound::kAac, 3000), 1);
    // Only while running or paused.
    EXPECT_FALSE(graph->SkipAhead(1));
    ASSERT_TRUE(graph->Pause());
    ASSERT_TRUE(graph->SetPosition(1500));
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    ASSERT_TRUE(graph->SkipBack(10));
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_EQ(graph->GetPosition(), 0);
    ASSERT_TRUE(graph->SkipAhead(1.5));
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_NEAR(double(graph->GetPosition()), 1500.0, 70.0);
    // 1500 + 10000 ms is cut to the duration. The result of the wait is not checked at the very
    // end of the recording.
    ASSERT_TRUE(graph->SkipAhead(10));
    graph->WaitUntilSettled(kSettle);
    EXPECT_EQ(graph->GetPosition(), graph->GetDuration());
}

TEST_F(ChannelGraphTest, RunAtTheEndRestartsFromZero) {
    auto graph = Loaded(Clip(1, DemoSound::kAac), 1);
    int ended = 0;
    QObject::connect(graph.get(), &CChannelGraph::Ended, [&] { ++ended; });
    ASSERT_TRUE(graph->SetPosition(1700));
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(SpinUntil([&] { return ended > 0; }, kSettle));
    EXPECT_EQ(graph->GetPosition(), graph->GetDuration());
    // Run returns false on a running graph, so the graph is paused first; the next Run starts from
    // zero because the position is at the end.
    ASSERT_TRUE(graph->Pause());
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_LT(graph->GetPosition(), 1000);
    EXPECT_EQ(graph->GetState(), CGraphCore::kRunning);

    // The same from a position set to the very end while paused.
    ASSERT_TRUE(graph->Pause());
    ASSERT_TRUE(graph->SetPosition(int(graph->GetDuration())));
    graph->WaitUntilSettled(kSettle);
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_LT(graph->GetPosition(), 1000);
}

TEST_F(ChannelGraphTest, BrightnessChangesThePicture) {
    auto graph = Loaded(Clip(1, DemoSound::kNone), 1);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    ASSERT_TRUE(graph->SetPosition(700));
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    QImage normal, brighter, darker;
    ASSERT_TRUE(graph->CaptureFrame(0, &normal));
    ASSERT_TRUE(SpinUntil([&] { return window1_->HasFrame(); }, kSettle));
    const double normalShown = MeanLevel(window1_->Frame());
    // The paused picture changes at once, and the position stays.
    graph->SetBrightness(1, 128);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    ASSERT_TRUE(graph->CaptureFrame(0, &brighter));
    // The viewer's frame, fitted to its size on the way, is as bright as the capture.
    EXPECT_TRUE(
        SpinUntil([&] { return MeanLevel(window1_->Frame()) > normalShown + 20; }, kSettle));
    graph->SetBrightness(1, -128);
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    ASSERT_TRUE(graph->CaptureFrame(0, &darker));
    EXPECT_GT(MeanLevel(brighter), MeanLevel(normal) + 20);
    EXPECT_LT(MeanLevel(darker), MeanLevel(normal) - 20);
    EXPECT_EQ(graph->GetPosition(), 700);

    // Stored on the graph slot and applied again at the next load when asked to.
    EXPECT_EQ(graph->Brightness(), -128);
    graph->SetReapplyBrightness(true);
    ASSERT_TRUE(graph->Load(QString::fromStdString(Clip(1, DemoSound::kNone))));
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    QImage reloaded;
    ASSERT_TRUE(graph->CaptureFrame(0, &reloaded));
    EXPECT_NEAR(MeanLevel(reloaded), MeanLevel(darker), 3.0);

    // Without a graph the value is not even stored.
    graph->Release();
    graph->SetBrightness(1, 50);
    EXPECT_EQ(graph->Brightness(), -128);
}

TEST_F(ChannelGraphTest, PausedSeeksShowThePictureAtTheNewPosition) {
    // Two seconds at 15 pictures a second, a key picture every second; the last picture starts
    // at 1.933 s and the sound runs a little longer.
    const std::string clip = Clip(1, DemoSound::kAac);
    auto graph = Loaded(clip, 1);
    ASSERT_TRUE(graph->Run());
    SpinUntil([&] { return graph->GetPosition() > 200; }, kSettle);
    ASSERT_TRUE(graph->Pause());
    const int duration = static_cast<int>(graph->GetDuration());
    // The order mixes jumps back and forth. 1500, 700 and 1300 lie between key pictures, so
    // decoding has to start at 1000 or 0 and run forward. 1980 falls within the last picture, and
    // the duration lies past it, where the last picture stays up.
    for (int ms : {1500, 700, duration, 1980, 1300}) {
        SCOPED_TRACE(ms);
        const QImage shown = ShownAfterSeek(*graph, ms);
        const QImage expected = DecodedFrameAt(clip, ms);
        // Two null images compare equal, so a failed reference decode could otherwise pass.
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(shown == expected) << "the picture in force at the position";
        EXPECT_EQ(graph->GetPosition(), ms);
    }
    // From the end, play starts again at the beginning.
    ShownAfterSeek(*graph, duration);
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(graph->WaitUntilSettled(kSettle));
    EXPECT_LT(graph->GetPosition(), 1000);
}

TEST_F(ChannelGraphTest, AMissingSoundDecoderOrPictureFilterLeavesOnlyItsPartOut) {
    struct Case {
        const char* feature;
        int check;            // what the filter check says
        const char* missing;  // the element the graph is built without
    };
    for (const Case& c : {Case{"avdec_aac", -3, "COREAAC AUDIO"},
                          Case{"videobalance", -4, "Norvik Brightness 1"}}) {
        SCOPED_TRACE(c.feature);
        // Declared before the graph, so the feature is removed before the load and returns only
        // after the graph is gone.
        MissingFeature missing(c.feature);
        ASSERT_TRUE(missing.Removed());
        auto graph = Loaded(Clip(1, DemoSound::kAac), 1);
        EXPECT_EQ(graph->CheckFilters(), c.check);
        EXPECT_FALSE(Has(*graph, c.missing));
        EXPECT_GT(graph->GetDuration(), 1900) << "the recording still plays";
        ASSERT_TRUE(graph->Run());
        EXPECT_TRUE(SpinUntil([&] { return graph->GetPosition() > 300; }, kSettle));
        EXPECT_TRUE(window1_->HasFrame());
        graph->SetBrightness(1, 100);  // nothing to apply it to, nothing fails
        graph->Release();
        // The viewer is shared by both cases; without clearing, the first case's frame would
        // satisfy HasFrame in the second.
        window1_->ClearFrame();
    }
}

TEST_F(ChannelGraphTest, VolumeIsKeptAcrossLoads) {
    auto graph = std::make_unique<CChannelGraph>();
    graph->BindWindows(1, window1_.get(), nullptr);
    graph->SetReapplyBrightness(true);
    graph->Release();
    graph->SetVolume(30);  // stored while there is no graph
    ASSERT_TRUE(graph->Load(QString::fromStdString(Clip(1, DemoSound::kPcm))));
    GstElement* renderer = Element(*graph, "DirectSound Audio Renderer");
    ASSERT_NE(renderer, nullptr);
    // The renderer is itself a bin, and the level is read from the element named volume inside it.
    // Percent become a linear factor: 30 gives 0.3, and 250 is cut to 1.0.
    GstElement* volume = gst_bin_get_by_name(GST_BIN(renderer), "volume");
    ASSERT_NE(volume, nullptr);
    double level = 0;
    g_object_get(volume, "volume", &level, nullptr);
    EXPECT_NEAR(level, 0.3, 1e-6);
    graph->SetVolume(250);
    g_object_get(volume, "volume", &level, nullptr);
    EXPECT_NEAR(level, 1.0, 1e-6);
    gst_object_unref(volume);
    gst_object_unref(renderer);
}

TEST_F(ChannelGraphTest, TelemetryLinesOnThePlaybackTimeBase) {
    const std::string path = Clip(1, DemoSound::kAac);
    auto graph = Loaded(path, 1);
    std::vector<std::pair<int, std::string>> lines;
    char buffer[1024];
    for (;;) {
        // size goes in as the buffer's capacity and comes back as the text length, so it is set
        // again for each call. The results are 0 for a line, 38 for the end and 39 for a sample to
        // pass over; another value ends the test.
        int size = sizeof buffer, timeMs = -1;
        const int result = graph->ReadTelemetryLine(buffer, &size, &timeMs);
        if (result == 38)
            break;
        if (result == 39)  // a sample without a line
            continue;
        ASSERT_EQ(result, 0);
        ASSERT_EQ(size_t(size), std::strlen(buffer));
        lines.emplace_back(timeMs, buffer);
    }
    const auto expected = MakeDemoTelemetry(DemoScenario::kDrive, DemoLocalTime{}, 2000, 0);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, expected[i].timeMs) << i;
        EXPECT_EQ(lines[i].second, expected[i].text) << i;
    }
    int size = sizeof buffer, timeMs = 0;
    EXPECT_EQ(graph->ReadTelemetryLine(buffer, &size, &timeMs), 38);

    // Without a graph: no line, and not the end either.
    graph->Release();
    EXPECT_EQ(graph->ReadTelemetryLine(buffer, &size, &timeMs), 1);
}

TEST_F(ChannelGraphTest, BrokenFilesFailInBoundedTime) {
    const std::string good = Clip(1, DemoSound::kAac);
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    auto write = [&](const std::string& name, const std::vector<char>& data) {
        std::string path = (Dir() / name).string();
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        return path;
    };
    std::vector<char> noise(200000);
    std::mt19937 random(7);
    for (char& c : noise)
        c = char(random());
    const std::vector<std::string> broken = {
        write("half.mp4",
              std::vector<char>(bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2))),
        write("cut-movie.mp4", std::vector<char>(bytes.begin(), bytes.end() - 200)),
        write("head.mp4", std::vector<char>(bytes.begin(), bytes.begin() + 24)),
        write("noise.mp4", noise),
        write("empty.mp4", {}),
        (Dir() / "missing.mp4").string(),
        Dir().string(),
    };
    for (const std::string& path : broken) {
        CChannelGraph graph;
        graph.BindWindows(1, window1_.get(), nullptr);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(graph.Load(QString::fromStdString(path))) << path;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 8000)
            << path;
        EXPECT_EQ(graph.GetState(), -1) << path;
        EXPECT_FALSE(graph.Run());
        EXPECT_EQ(graph.GetDuration(), 0);
    }

    // No window or no path: refused before anything is read.
    CChannelGraph unbound;
    EXPECT_FALSE(unbound.Load(QString::fromStdString(good)));
    CChannelGraph bound;
    bound.BindWindows(1, window1_.get(), nullptr);
    EXPECT_FALSE(bound.Load(QString()));
}

TEST_F(ChannelGraphTest, RecordingWithoutVideoOpensButIsNotBuilt) {
    const std::string path = (Dir() / "sound-only.mp4").string();
    GError* error = nullptr;
    GstElement* writer =
        gst_parse_launch(("audiotestsrc num-buffers=20 ! audioconvert ! avenc_aac ! mp4mux ! "
                          "filesink location=" +
                          path)
                             .c_str(),
                         &error);
    ASSERT_NE(writer, nullptr);
    gst_element_set_state(writer, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(writer);
    // mp4mux finishes the file at end of stream, so stopping earlier would leave it incomplete.
    // The 10-second limit yields null instead of hanging.
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(done), GST_MESSAGE_EOS);
    gst_message_unref(done);
    gst_object_unref(bus);
    // Going to NULL closes the file before it is loaded below.
    gst_element_set_state(writer, GST_STATE_NULL);
    gst_object_unref(writer);

    CChannelGraph graph;
    graph.BindWindows(1, window1_.get(), nullptr);
    // Load succeeds although no play graph follows: the state stays at kCreated, with duration 0
    // and Run refused. Callers have to look at the video count or duration, not just at the result
    // of Load.
    EXPECT_TRUE(graph.Load(QString::fromStdString(path)));
    EXPECT_EQ(graph.GetVideoCount(), 0);
    EXPECT_EQ(graph.GetDuration(), 0);  // the player gives up on it
    EXPECT_EQ(graph.GetState(), CGraphCore::kCreated);
    EXPECT_FALSE(graph.Run());
}

TEST_F(ChannelGraphTest, ConstructionMarksTheGraphInUse) {
    CChannelGraph graph;
    // Read while the graph still exists, so the constructor itself has to have written the entry
    // to disk.
    std::ifstream settings(Dir() / "config" / "tark810" / "settings.reg");
    const std::string text((std::istreambuf_iterator<char>(settings)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Norvik"), std::string::npos);
    EXPECT_NE(text.find("usingDShow"), std::string::npos);
}

TEST_F(ChannelGraphTest, FilterCheckNeedsBoundWindows) {
    CChannelGraph graph;
    // -1 means no bound windows and 1 that nothing is lacking; -3 and -4 are the codes for the
    // sound decoder and picture filter in the test above. A bound window is enough, no recording
    // has to be loaded.
    EXPECT_EQ(graph.CheckFilters(), -1);
    graph.BindWindows(1, window1_.get(), nullptr);
    EXPECT_EQ(graph.CheckFilters(), 1);
}

}  // namespace
