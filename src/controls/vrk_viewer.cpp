#include "controls/vrk_viewer.h"

#include <QPaintEvent>
#include <QPainter>

CVrkViewer::CVrkViewer(QWidget* parent) : QWidget(parent) {
    // Nothing may paint over the video: the frame (or black) covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CVrkViewer::SetFrame(const QImage& frame) {
    frame_ = frame;
    ++framesReceived_;
    framePainted_ = false;
    update();
}

void CVrkViewer::ClearFrame() {
    frame_ = QImage();
    update();
}

void CVrkViewer::ResetFrameCounts() {
    framesReceived_ = 0;
    framesShown_ = 0;
}

void CVrkViewer::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (frame_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (!framePainted_) {
        framePainted_ = true;
        ++framesShown_;
    }
    const qreal ratio = devicePixelRatioF();
    if (frame_.size() == (QSizeF(size()) * ratio).toSize()) {
        // A frame made for this size goes to the screen pixel for pixel.
        QImage exact = frame_;
        exact.setDevicePixelRatio(ratio);
        // One rectangle at a time: within a rectangular clip the painter copies the rows as
        // they are, while a clip of several rectangles (this viewer around the rear inset)
        // goes through its general path, which hands every frame out to a pool of threads.
        for (const QRect& part : event->region()) {
            painter.setClipRect(part);
            painter.drawImage(QPointF(0, 0), exact);
        }
        return;
    }
    painter.drawImage(QRectF(rect()), frame_, QRectF(0, 0, frame_.width(), frame_.height()));
}
