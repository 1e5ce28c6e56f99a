#include "controls/vrk_viewer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace {

// Longer than a frame at the slowest rate played (a 15 fps recording at half speed): a gap
// this long means the frames have stopped (pause, stop, a seek's wait).
constexpr int kCatchUpMs = 200;

}  // namespace

QRegion RegionUnderWidgetsAbove(const QWidget* widget) {
    QRegion covered;
    if (widget == nullptr) {
        return covered;
    }
    const QRect own = widget->rect();
    for (const QWidget* level = widget; level != nullptr && !level->isWindow();
         level = level->parentWidget()) {
        const QWidget* parent = level->parentWidget();
        if (parent == nullptr) {
            break;
        }
        // A parent's children are kept in stacking order, the topmost last.
        const QObjectList& siblings = parent->children();
        const qsizetype at = siblings.indexOf(const_cast<QWidget*>(level));
        for (qsizetype i = at + 1; i < siblings.size(); ++i) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings.at(i));
            if (sibling == nullptr || sibling->isWindow() || !sibling->isVisible()) {
                continue;
            }
            const QRect there(widget->mapFrom(parent, sibling->geometry().topLeft()),
                              sibling->size());
            covered += there & own;
        }
    }
    return covered;
}

CVrkViewer::CVrkViewer(QWidget* parent) : QWidget(parent), presenter_(CXShmPresenter::Instance()) {
    // Nothing may paint over the video: the frame (or black) covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    catchUp_.setSingleShot(true);
    catchUp_.setInterval(kCatchUpMs);
    connect(&catchUp_, &QTimer::timeout, this, &CVrkViewer::PaintPendingFrame);
}

CVrkViewer::~CVrkViewer() {
    if (presenter_ != nullptr) {
        presenter_->Release(this);
    }
}

void CVrkViewer::SetFrame(const QImage& frame, const SharedFramePlace& place) {
    frame_ = frame;
    ++framesReceived_;
    framePainted_ = false;
    if (PutOnScreen(frame, place)) {
        framePainted_ = true;
        ++framesShown_;
        return;
    }
    update();
}

bool CVrkViewer::PutOnScreen(const QImage& frame, const SharedFramePlace& place) {
    if (presenter_ == nullptr || !place.IsShared() || !isVisible() || !updatesEnabled()) {
        return false;
    }
    // Qt leaves out of the visible region only the opaque widgets over this one. Under the
    // others (a transparent text or picture of a skin over the video) the frame is painted by
    // Qt, with them, so they stay on top of the picture.
    const QRegion visible = visibleRegion();
    const QRegion underOthers = visible & RegionUnderWidgetsAbove(this);
    if (!presenter_->Put(this, frame, place, visible - underOthers)) {
        return false;
    }
    if (!underOthers.isEmpty()) {
        update(underOthers);
    }
    putAroundQt_ = true;
    catchUp_.start();
    QWindow* handle = window()->windowHandle();
    if (handle != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = handle;
        if (handle != nullptr) {
            handle->installEventFilter(this);
        }
    }
    return true;
}

void CVrkViewer::PaintPendingFrame() {
    if (putAroundQt_) {
        putAroundQt_ = false;
        update();
    }
}

bool CVrkViewer::eventFilter(QObject* watched, QEvent* event) {
    // An exposed window is shown again from its own picture: the frame on the screen goes into
    // it first, in the same pass.
    if (watched == watchedWindow_ && event->type() == QEvent::Expose) {
        PaintPendingFrame();
    }
    // The native window goes (the top-level is hidden for good or made again): its id may be
    // given to another window, so nothing kept for it may stay.
    if (watched == watchedWindow_ && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
        presenter_ != nullptr) {
        presenter_->Release(this);
    }
    return QWidget::eventFilter(watched, event);
}

void CVrkViewer::ClearFrame() {
    frame_ = QImage();
    putAroundQt_ = false;
    catchUp_.stop();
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
