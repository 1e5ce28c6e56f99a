#include "skin/bitmap_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/picture_helpers.h"

namespace {

bool Contains(const SkinRect& rect, const QPoint& point) {
    return point.x() >= rect.left && point.x() < rect.right && point.y() >= rect.top &&
           point.y() < rect.bottom;
}

}  // namespace

CBitmapDialog::CBitmapDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

CBitmapDialog::~CBitmapDialog() = default;

bool CBitmapDialog::InitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    return OnInitDialog();
}

bool CBitmapDialog::OnInitDialog() {
    return true;
}

void CBitmapDialog::setVisible(bool visible) {
    if (visible && !initialised_) {
        InitDialog();
    }
    if (visible) {
        CutPendingShape();
    }
    // A window of an owner that did not place it opens centred over its owner, placed from the
    // owner's own geometry before it is mapped: Qt's placement goes by where the owner was last
    // mapped, which lags behind the window manager on a busy machine, and the window landed
    // anywhere.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved) && parentWidget() != nullptr) {
        move(CentredOn(parentWidget(), size()));
    }
    QDialog::setVisible(visible);
}

void CBitmapDialog::SetDragRect(int left, int top, int right, int bottom) {
    dragRect_ = SkinRect{left, top, right, bottom};
}

void CBitmapDialog::SetBackground(SkinBitmapPtr background) {
    background_ = std::move(background);
    update();
}

void CBitmapDialog::SetWindowShape(SkinColour transparent) {
    if (!background_) {
        SetWindowRegion(QRegion(), false);
        return;
    }
    shaped_ = true;
    shapePending_ = true;
    pendingTransparent_ = transparent;
    if (isVisible()) {
        CutPendingShape();
    }
}

void CBitmapDialog::CutPendingShape() {
    if (shapePending_) {
        shapePending_ = false;
        SetWindowRegion(
            background_ ? CreateRegionFromBitmap(*background_, pendingTransparent_) : QRegion(),
            background_ != nullptr);
    }
}

const QRegion& CBitmapDialog::WindowRegion() const {
    // Asking for the region is asking for the shape: it is cut now if it is still pending.
    const_cast<CBitmapDialog*>(this)->CutPendingShape();
    return region_;
}

void CBitmapDialog::SetWindowRegion(const QRegion& region, bool shaped) {
    shapePending_ = false;
    region_ = region;
    shaped_ = shaped;
    if (!shaped) {
        clearMask();
    } else if (region.isEmpty()) {
        // An empty mask would mean no mask at all; a shape that lies outside the window
        // shows nothing, as an all-transparent picture asks.
        setMask(QRegion(-2, -2, 1, 1));
    } else {
        setMask(region);
    }
    update();
}

LRESULT CBitmapDialog::WindowProc(UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        close();
    }
    return 0;
}

bool CBitmapDialog::FilterMessage(CWindowMessage&) {
    return false;
}

bool CBitmapDialog::BeginSystemMove() {
    QWidget* top = window();
    QWindow* handle = top != nullptr ? top->windowHandle() : nullptr;
    return handle != nullptr && handle->startSystemMove();
}

bool CBitmapDialog::event(QEvent* event) {
    if (CWindowMessage* message = CWindowMessage::From(event)) {
        if (!FilterMessage(*message)) {
            message->result = WindowProc(message->message, message->wParam, message->lParam);
        }
        return true;
    }
    return QDialog::event(event);
}

void CBitmapDialog::PaintBackground(QPainter& painter) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (background_) {
        DrawBitmap(painter, *background_, rect());
    }
}

void CBitmapDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter);
}

void CBitmapDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && Contains(dragRect_, event->position().toPoint())) {
        dragging_ = true;
    }
    QDialog::mousePressEvent(event);
}

void CBitmapDialog::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0) {
        if (dragging_) {
            dragging_ = false;
            if (!BeginSystemMove()) {
                // No move by the platform here: follow the pointer until the release.
                manualMove_ = true;
                manualMoveAnchor_ = event->globalPosition().toPoint() - window()->pos();
            }
        } else if (manualMove_) {
            window()->move(event->globalPosition().toPoint() - manualMoveAnchor_);
        }
    }
    QDialog::mouseMoveEvent(event);
}

void CBitmapDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        manualMove_ = false;
    }
    QDialog::mouseReleaseEvent(event);
}
