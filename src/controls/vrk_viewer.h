#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

// The plain child window the video is drawn into. It never paints a background of its own:
// it shows the newest frame handed to it, stretched to its rectangle (pixel for pixel when the
// frame was made at its size), and black until the first frame comes.
class CVrkViewer : public QWidget {
    Q_OBJECT

public:
    explicit CVrkViewer(QWidget* parent = nullptr);

    // Frames are shared, not copied; the newest one replaces the one shown.
    void SetFrame(const QImage& frame);
    void ClearFrame();
    const QImage& Frame() const { return frame_; }
    bool HasFrame() const { return !frame_.isNull(); }

    // What playback loses on the way to the screen: frames handed over, and the distinct
    // frames that were painted at least once. A frame replaced before the next paint is lost.
    int64_t FramesReceived() const { return framesReceived_; }
    int64_t FramesShown() const { return framesShown_; }
    void ResetFrameCounts();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
    int64_t framesReceived_ = 0;
    int64_t framesShown_ = 0;
    bool framePainted_ = false;  // the current frame has reached the screen
};
