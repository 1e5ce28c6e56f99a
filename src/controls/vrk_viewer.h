#pragma once

#include <QImage>
#include <QWidget>

// The plain child window the video is drawn into. It never paints a background of its own:
// it shows the newest frame handed to it, stretched to its rectangle, and black until the
// first frame comes.
class CVrkViewer : public QWidget {
    Q_OBJECT

public:
    explicit CVrkViewer(QWidget* parent = nullptr);

    // Frames are shared, not copied; the newest one replaces the one shown.
    void SetFrame(const QImage& frame);
    void ClearFrame();
    const QImage& Frame() const { return frame_; }
    bool HasFrame() const { return !frame_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};
