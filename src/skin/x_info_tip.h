#pragma once

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <map>

#include "platform/window_timers.h"
#include "skin/info_tip_phases.h"

class QMouseEvent;

// The balloon tooltip a skinned window owns: it shows a control's text when the cursor rests on
// the control, with the balloon's pointer on the cursor, and hides it a little later.
class CXInfoTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerId = 1000;
    static constexpr int kTimerPeriodMs = 100;

    // The tip is a pop-up owned by the owner window (a Qt child of it, so it goes with it).
    explicit CXInfoTip(QWidget* owner);
    ~CXInfoTip() override;

    // Starts the tick timer; the tip is hidden until a tool asks for it.
    bool Create();
    // Replaces an earlier entry of the control. A backslash followed by n in the text is a
    // line break.
    void AddTool(QWidget* control, const QString& text, const QPixmap& icon = QPixmap());
    void RemoveTool(QWidget* control);
    QString ToolText(QWidget* control) const;

    // The owner window passes its mouse moves and left-button presses here before handling them.
    void RelayMouseMove(bool leftButtonDown);
    void RelayLeftButtonDown();
    // The same for an event the owner sees (mouse move or press; others are ignored).
    void RelayEvent(const QEvent* event);

    // One tick of the timer; the timer calls it every 100 ms, tests call it directly.
    void OnTimerTick();

    void SetLookupMode(int mode) { lookupMode_ = mode; }
    int LookupMode() const { return lookupMode_; }
    const InfoTipPhases& Phases() const { return phases_; }
    // How long a shown tip stays, in ticks of the timer (see InfoTipPhases).
    void SetHideDelayTicks(int ticks) { phases_.SetHideDelayTicks(ticks); }
    QString CurrentText() const { return currentText_; }

    // Size of the whole window and the balloon's shape for a text (and icon) in the tip's font.
    QSize BalloonSize() const;
    QRegion BalloonShape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Tool {
        QString text;
        QPixmap icon;
    };
    QRect TextRect() const;
    void HideTip();
    void ShowAtCursor(QPoint cursor);
    QWidget* ToolUnderCursor(QPoint global) const;

    std::map<QWidget*, Tool> tools_;
    QString currentText_;
    QPixmap currentIcon_;
    QPointer<QWidget> owner_;
    QFont font_;
    int lookupMode_ = 0;
    InfoTipPhases phases_;
    CWindowTimers timers_;
};
