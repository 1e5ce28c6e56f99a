/*
 * Moves a tooltip from waiting through shown to hide by counting ticks without cursor movement,
 * starting over whenever the cursor moves.
 */
#include "controls/info_tip_phases.h"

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
        // With a delay of 5, the sixth resting tick shows the tip.
        ticks_ = 0;
        phase_ = kShown;
    } else if (phase_ == kShown && ticks_ > kHideDelayTicks) {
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
