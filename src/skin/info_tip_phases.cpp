/*
 * Counts timer ticks while armed: rest turns waiting into shown and then into hide, movement
 * starts over, and after a hide Arm has to be called again.
 */
#include "skin/info_tip_phases.h"

void InfoTipPhases::SetHideDelayTicks(int ticks) {
    if (ticks >= 1 && ticks <= kMaxHideDelayTicks) {
        hideDelay_ = ticks;
    }
}

int InfoTipPhases::HideDelayFromText(const QString& text) {
    bool ok = false;
    const int ticks = text.trimmed().toInt(&ok);
    return ok && ticks >= 1 && ticks <= kMaxHideDelayTicks ? ticks : kHideDelayTicks;
}

InfoTipPhases::Phase InfoTipPhases::Tick(QPoint cursor) {
    if (!armed_) {
        phase_ = kMoving;
        ticks_ = 0;
        return phase_;
    }
    ++ticks_;
    if (cursor != last_) {
        last_ = cursor;
        ticks_ = 0;
        phase_ = kMoving;
    } else if (phase_ == kWaiting && ticks_ > kShowDelayTicks) {
        // The first tick at rest already counts as 1, so with a delay of 5 the tip shows on the
        // sixth.
        ticks_ = 0;
        phase_ = kShown;
    } else if (phase_ == kShown && ticks_ > hideDelay_) {
        ticks_ = 0;
        phase_ = kHide;
    } else {
        phase_ = phase_ == kShown ? kShown : kWaiting;
    }
    if (phase_ == kHide) {
        armed_ = false;
    }
    return phase_;
}
