#pragma once

#include <QLabel>

// The static text of the skinned windows. It paints nothing behind its text, so the window's
// background shows through. With notify on it reports clicks and double-clicks to its parent
// (STN_CLICKED, STN_DBLCLK); without, presses go on to the window beneath, as for a static
// that is not there for the mouse.
class CSkinStatic : public QLabel {
    Q_OBJECT
public:
    explicit CSkinStatic(QWidget* parent = nullptr);

    void SetNotify(bool notify) { notify_ = notify; }
    bool Notify() const { return notify_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool notify_ = false;
};
