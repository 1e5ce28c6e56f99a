/*
 * Turns presses on the upper or lower half, and Up and Down keys in the buddy, into steps of -1
 * and +1 sent to the parent as WM_NOTIFY. Mouse presses, the repeat timer and the key filter all
 * report through Step. heldDelta_ carries the direction from press to release, with 0 meaning that
 * no arrow is held.
 */
#include "controls/spin_button_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimerEvent>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/notify_records.h"
#include "platform/window_message.h"

namespace {

// A held arrow steps at once, then after 400 ms, then each 100 ms: at 0, 400, 500, 600 and so on.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 100;

}  // namespace

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent) : QWidget(parent) {
    // Clicking an arrow leaves the keyboard focus in the edit, so its keys keep reaching the
    // filter.
    setFocusPolicy(Qt::NoFocus);
}

void CSpinButtonCtrl::Step(int delta) {
    QWidget* owner = parentWidget();
    if (owner == nullptr) {
        return;
    }
    // The record lives on the stack, so the receiver may use the pointer only during the
    // SendMessage call.
    NMUPDOWN record;
    record.hdr.hwndFrom = this;
    record.hdr.idFrom = GetDlgCtrlID(this);
    record.hdr.code = UDN_DELTAPOS;
    record.iDelta = delta;
    SendMessage(owner, WM_NOTIFY, record.hdr.idFrom, PointerToLParam(&record));
}

void CSpinButtonCtrl::SetBuddy(QWidget* buddy) {
    if (buddy_ != nullptr) {
        buddy_->removeEventFilter(this);
    }
    buddy_ = buddy;
    if (buddy_ != nullptr) {
        buddy_->installEventFilter(this);
    }
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    // The buddy still gets keys while this control is disabled, hence the check here.
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? -1 : 1);
            // Swallows the key so that the edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CSpinButtonCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    heldDelta_ = event->position().y() < height() / 2.0 ? -1 : 1;
    Step(heldDelta_);
    repeat_.start(kFirstRepeatMs, this);
}

void CSpinButtonCtrl::mouseReleaseEvent(QMouseEvent* event) {
    heldDelta_ = 0;
    repeat_.stop();
    QWidget::mouseReleaseEvent(event);
}

void CSpinButtonCtrl::timerEvent(QTimerEvent* event) {
    if (event->timerId() != repeat_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (heldDelta_ == 0) {
        repeat_.stop();
        return;
    }
    // Replaces the longer first wait with the short interval, before the parent handles the step.
    repeat_.start(kRepeatMs, this);
    Step(heldDelta_);
}

void CSpinButtonCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // With an odd height the lower half takes the spare pixel: 21 gives 10 and 11.
    int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    const QStyle::PrimitiveElement arrows[2] = {QStyle::PE_IndicatorArrowUp,
                                                QStyle::PE_IndicatorArrowDown};
    for (int i = 0; i < 2; ++i) {
        option.rect = halves[i];
        bool down = heldDelta_ == (i == 0 ? -1 : 1);
        option.state = (option.state & ~QStyle::State_Sunken) |
                       (down ? QStyle::State_Sunken : QStyle::State_Raised);
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
        option.rect = halves[i].adjusted(2, 1, -2, -1);
        style()->drawPrimitive(arrows[i], &option, &painter, this);
    }
}
