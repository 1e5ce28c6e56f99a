#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "controls/x_shm_presenter.h"

class QWindow;

// The part of `widget` (in its own coordinates) under other widgets of its window that are
// stacked above it or above one of its parents: its siblings and its ancestors' siblings that
// come later in their parents' stacking order, shown, overlapping it. Separate windows
// (tooltips, other top-level windows) are not counted: the display server keeps them apart.
QRegion RegionUnderWidgetsAbove(const QWidget* widget);

// The plain child window the video is drawn into. It never paints a background of its own:
// it shows the newest frame handed to it, stretched to its rectangle (pixel for pixel when the
// frame was made at its size), and black until the first frame comes. A frame made at its size
// in shared memory goes to the screen through the display server's shared memory where it can
// (see CXShmPresenter); the window's own picture is brought up to date once frames stop, and
// whenever the window is exposed.
class CVrkViewer : public QWidget {
    Q_OBJECT

public:
    explicit CVrkViewer(QWidget* parent = nullptr);
    ~CVrkViewer() override;

    // Frames are shared, not copied; the newest one replaces the one shown.
    void SetFrame(const QImage& frame, const SharedFramePlace& place = {});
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PutOnScreen(const QImage& frame, const SharedFramePlace& place);
    void PaintPendingFrame();

    QImage frame_;
    CXShmPresenter* presenter_ = nullptr;
    QPointer<QWindow> watchedWindow_;  // its exposures repaint the frame put around Qt
    QTimer catchUp_;                   // frames stopped: the window's picture takes the last
    bool putAroundQt_ = false;         // the screen shows a frame the window's picture lacks
    int64_t framesReceived_ = 0;
    int64_t framesShown_ = 0;
    bool framePainted_ = false;  // the current frame has reached the screen
};
