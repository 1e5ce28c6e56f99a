#include "controls/img_button.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "skin/picture_helpers.h"

namespace {

// An all-transparent picture gives an empty shape; a widget mask cannot be empty (Qt reads an
// empty mask as "no mask"), so such a shape is a region that lies outside the button.
const QRegion& NothingShown() {
    static const QRegion outside(-2, -2, 1, 1);
    return outside;
}

}  // namespace

CImgButton::CImgButton(QWidget* parent, bool checkStyle) : QWidget(parent), machine_(checkStyle) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CImgButton::~CImgButton() = default;

bool CImgButton::SetStateImage(int state, const QString& path, SkinColour transparent) {
    if (state < 0 || state >= kImgButtonStateCount) {
        return false;
    }
    auto index = static_cast<size_t>(state);
    SkinBitmapPtr picture = LoadBitmapFile(path);
    if (picture == nullptr) {
        // A reload that names a picture which is not there must not leave the old one in use.
        pictures_[index].reset();
        regions_[index].reset();
        rects_[index] = QRect();
        return false;
    }
    regions_[index].reset();
    transparent_[index] = transparent;
    rects_[index] = QRect(0, 0, picture->Width(), picture->Height());
    pictures_[index] = std::move(picture);
    if (shown_ == state) {
        shown_ = -1;  // the new picture replaces the one on the screen
    }
    Refresh();
    return true;
}

void CImgButton::SetCheck(bool checked) {
    if (!machine_.CheckStyle()) {
        return;
    }
    machine_.SetChecked(checked);
    Refresh();
}

bool CImgButton::HasPicture(int state) const {
    return state >= 0 && state < kImgButtonStateCount &&
           pictures_[static_cast<size_t>(state)] != nullptr;
}

QRegion CImgButton::CurrentShape() const {
    if (shown_ < 0) {
        return QRegion(rect());
    }
    return ShownShape();
}

const QRegion& CImgButton::ShownShape() const {
    if (!shownShape_) {
        shownShape_ = CreateRegionFromBitmap(*shownPicture_, shownTransparent_);
        // Kept for the state too while its picture is still the one shown, so a button that
        // goes back and forth between states cuts each picture once.
        if (shown_ >= 0) {
            auto index = static_cast<size_t>(shown_);
            if (pictures_[index] == shownPicture_ && transparent_[index] == shownTransparent_) {
                regions_[index] = shownShape_;
            }
        }
    }
    return *shownShape_;
}

void CImgButton::ApplyShownShape() {
    // A picture whose state was replaced while no other state had one stays on the screen
    // (`shown_` is then -1), and so does its shape.
    if (shownPicture_ == nullptr || maskApplied_) {
        return;
    }
    maskApplied_ = true;
    const QRegion& shape = ShownShape();
    setMask(shape.isEmpty() ? NothingShown() : shape);
}

bool CImgButton::HitTest(const QPoint& pos) const {
    return rect().contains(pos) && CurrentShape().contains(pos);
}

void CImgButton::Refresh() {
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    current_ = machine_.StateFor(isEnabled());
    auto index = static_cast<size_t>(current_);
    if (pictures_[index] != nullptr) {
        if (shown_ != current_) {
            shown_ = current_;
            shownPicture_ = pictures_[index];
            shownTransparent_ = transparent_[index];
            shownShape_ = regions_[index];
            shownRect_ = rects_[index];
            maskApplied_ = false;
        }
        if (size() != shownRect_.size()) {
            resize(shownRect_.size());
        }
    }
    // A button that is not on the screen takes no input: it gets its shape when shown.
    if (isVisible()) {
        ApplyShownShape();
    }
    refreshing_ = false;
    update();
}

void CImgButton::paintEvent(QPaintEvent*) {
    if (shownPicture_ == nullptr) {
        return;
    }
    QPainter painter(this);
    if (!maskApplied_) {
        // Drawn into a picture of a window that has not been shown yet.
        painter.setClipRegion(ShownShape());
    }
    DrawBitmap(painter, *shownPicture_, shownRect_);
}

void CImgButton::Click() {
    // The state (and a check button's new check state) is settled before the owner hears of
    // the click, so its handler sees the new state.
    Refresh();
    NotifyParentCommand(this, BN_CLICKED);
}

void CImgButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !HitTest(event->position().toPoint())) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    machine_.Press();
    Refresh();
}

void CImgButton::mouseMoveEvent(QMouseEvent* event) {
    QPoint pos = event->position().toPoint();
    bool wasDown = machine_.Down();
    bool inside = wasDown ? HitTest(pos) : rect().contains(pos);
    ImgButtonState before = machine_.StateFor(isEnabled());
    machine_.PointerMoved(inside);
    if (!wasDown && inside && !machine_.Hover() && HitTest(pos)) {
        machine_.PointerEntered();
    }
    if (machine_.StateFor(isEnabled()) != before) {
        Refresh();
    }
}

void CImgButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !machine_.Down()) {
        event->ignore();
        return;
    }
    bool inside = HitTest(event->position().toPoint());
    if (!inside) {
        machine_.PointerLeft();
    }
    if (machine_.Release(inside)) {
        Click();
    } else {
        Refresh();
    }
}

void CImgButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        machine_.Press();
        Refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CImgButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && machine_.Down()) {
        if (machine_.Release(true)) {
            Click();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CImgButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The pointer may have moved on since the enter was queued; ask where it is now.
    if (HitTest(mapFromGlobal(QCursor::pos()))) {
        machine_.PointerEntered();
        Refresh();
    }
}

void CImgButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    machine_.PointerLeft();
    Refresh();
}

void CImgButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            machine_.Cancel();
        }
        Refresh();
    }
}

void CImgButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A key press held when the focus goes clicks nothing.
    if (machine_.Down() && !(QApplication::mouseButtons() & Qt::LeftButton)) {
        machine_.Cancel();
        Refresh();
    }
}

void CImgButton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

void CImgButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whoever places the button gives it a rectangle; the picture on it decides its size.
    if (shown_ >= 0 && size() != shownRect_.size()) {
        Refresh();
    }
}
