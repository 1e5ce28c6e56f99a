#pragma once

#include <QBasicTimer>
#include <QWidget>

// An up-down button pair beside an edit box. It keeps no value of its own: every step is
// reported to the parent as UDN_DELTAPOS, and the parent decides what the step does. Its range
// runs downwards like the platform's default, so the up arrow reports a step of -1.
class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);

    // Reports one step (-1 up, +1 down) to the parent, as a click on an arrow does.
    void Step(int delta);
    // Up and down keys in this edit also step.
    void SetBuddy(QWidget* buddy);
    QWidget* Buddy() const { return buddy_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buddy_ = nullptr;
    int heldDelta_ = 0;
    QBasicTimer repeat_;
};
