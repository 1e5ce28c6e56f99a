#pragma once

#include <QPointer>
#include <QSize>

class CVrkViewer;
class QImage;

// The way from a graph's frame sink to one viewer window. Frames go to the viewer with their
// place in shared frame memory when they lie there, so that the viewer can have the display
// server read them itself (CXShmPresenter), and the viewer's size says what size the frames
// are made at. Lives on the window's thread.
class CVideoOutput {
public:
    // Whether the frame sinks should have their frames written into shared frame memory: a
    // presenter exists that puts them on the screen from there. Turns that memory on when so.
    // Any thread: graphs are also built on a worker.
    static bool WantsSharedFrames();
    // The presenter lets go of the shared memories freed since the last call.
    static void ForgetFreedFrames();

    void SetViewer(CVrkViewer* viewer);
    CVrkViewer* Viewer() const;
    // The viewer's size in device pixels; invalid without a viewer.
    QSize FrameSize() const;
    // The newest frame replaces the one the viewer shows; nothing without a viewer.
    void Show(const QImage& frame);
    // The viewer paints its frame again.
    void Repaint();

private:
    QPointer<CVrkViewer> viewer_;
};
