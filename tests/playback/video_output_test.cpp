// The way from a frame sink to a viewer, off X: frames go to the viewer as ordinary pictures and
// nothing is written into shared memory for a display server that cannot read it.
#include "controls/video_output.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "controls/vrk_viewer.h"
#include "playback/shared_frame_memory.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "video_output_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(VideoOutputTest, FramesReachTheViewerWhileItLivesAndNeverShareMemoryWithoutAPresenter) {
    App();
    EXPECT_FALSE(CVideoOutput::WantsSharedFrames());
    EXPECT_FALSE(SharedFrameMemory::Enabled()) << "frames would be copied for nothing";
    CVideoOutput::ForgetFreedFrames();  // no presenter to tell: nothing happens

    CVideoOutput output;
    EXPECT_FALSE(output.FrameSize().isValid());
    output.Show(QImage(8, 8, QImage::Format_RGB32));  // no viewer yet
    output.Repaint();

    auto viewer = std::make_unique<CVrkViewer>();
    viewer->resize(64, 36);
    output.SetViewer(viewer.get());
    EXPECT_EQ(output.FrameSize(), (QSizeF(64, 36) * viewer->devicePixelRatioF()).toSize());
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::red);
    output.Show(frame);
    EXPECT_EQ(viewer->FramesReceived(), 1);
    EXPECT_EQ(viewer->Frame().constBits(), frame.constBits()) << "the frame is shared, not copied";

    // A viewer that goes (its player closed) leaves the output without one.
    viewer.reset();
    EXPECT_EQ(output.Viewer(), nullptr);
    EXPECT_FALSE(output.FrameSize().isValid());
    output.Show(frame);
    output.Repaint();
}

}  // namespace
