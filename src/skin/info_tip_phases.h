#pragma once

#include <QPoint>
#include <QString>

// When the balloon tooltip shows and hides: counted in timer ticks from the moment the cursor
// comes to rest over a tool. Kept apart from the window so that the phases can be driven tick
// by tick.
class InfoTipPhases {
public:
    enum Phase { kMoving = 0, kWaiting = 1, kShown = 2, kHide = 3 };

    static constexpr int kShowDelayTicks = 5;
    static constexpr int kHideDelayTicks = 10;
    // The longest hide delay a skin may ask for: a minute.
    static constexpr int kMaxHideDelayTicks = 600;

    // How long a shown tip stays, in ticks (10 unless a skin asks for another). A value out of
    // 1 ... kMaxHideDelayTicks leaves it as it is.
    void SetHideDelayTicks(int ticks);
    int HideDelayTicks() const { return hideDelay_; }
    // The hide delay a skin's text gives: a whole number of ticks in 1 ... kMaxHideDelayTicks,
    // otherwise the usual 10.
    static int HideDelayFromText(const QString& text);

    void Arm() { armed_ = true; }
    void Disarm() { armed_ = false; }
    bool Armed() const { return armed_; }
    Phase CurrentPhase() const { return phase_; }
    int TickCount() const { return ticks_; }
    // The cursor position that the last tick saw.
    QPoint LastPosition() const { return last_; }

    // One tick with the cursor where it is now; returns the phase to act on. A hide phase
    // disarms, so the tip does not come back until the cursor moves over a tool again.
    Phase Tick(QPoint cursor);

private:
    bool armed_ = false;
    int hideDelay_ = kHideDelayTicks;
    int ticks_ = 0;
    Phase phase_ = kMoving;
    QPoint last_{0, 0};
};
