/*
 * Redirects drawing to an off-screen image and paints that image onto the target on destruction.
 * The target painter must therefore outlive the object and still be active then.
 */
#include "skin/mem_dc.h"

#include <QPaintDevice>
#include <QWidget>

CMemDC::CMemDC(QPainter& target, const QRect& rect, bool copyBackground) : target_(target) {
    QPaintDevice* device = target.device();
    direct_ = device == nullptr || device->devType() == QInternal::Printer;
    if (direct_) {
        active_ = &target_;
        return;
    }
    rect_ = rect.isEmpty() ? QRect(0, 0, device->width(), device->height()) : rect;
    if (rect_.isEmpty()) {
        direct_ = true;
        active_ = &target_;
        return;
    }
    const qreal ratio = device->devicePixelRatioF();
    // The image is sized in device pixels: a 100 x 50 rectangle at ratio 2 gets 200 x 100 pixels,
    // while drawing keeps logical units.
    surface_ = QImage(rect_.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    surface_.setDevicePixelRatio(ratio);
    if (copyBackground) {
        // See-through: what the target shows stays where nothing is drawn.
        surface_.fill(Qt::transparent);
    } else {
        QColor background = target.background().color();
        if (auto* widget = dynamic_cast<QWidget*>(device)) {
            background = widget->palette().color(widget->backgroundRole());
        }
        surface_.fill(background);
    }
    painter_.begin(&surface_);
    painter_.setFont(target.font());
    painter_.setPen(target.pen());
    // Shifts the origin so that the target's coordinates land inside the image.
    painter_.translate(-rect_.topLeft());
    active_ = &painter_;
}

CMemDC::~CMemDC() {
    if (direct_) {
        return;
    }
    // Painting on the surface must be finished before it is drawn as an image.
    painter_.end();
    target_.drawImage(rect_.topLeft(), surface_);
}
