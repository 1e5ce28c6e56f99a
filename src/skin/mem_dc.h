#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

// An off-screen surface over a painter: callers draw on it with the target's own coordinates
// and the destructor copies the result to the target in one step, so nothing flickers.
// With the copy-background flag the surface starts as a see-through copy of what the target
// shows (drawing nothing leaves the target unchanged); without it, it starts filled with the
// target's background colour. On a printer it draws straight on the target.
class CMemDC {
public:
    // An empty `rect` covers the target's whole device.
    CMemDC(QPainter& target, const QRect& rect = QRect(), bool copyBackground = false);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    QPainter& Painter() { return *active_; }
    QPainter* operator->() { return active_; }
    const QRect& Rect() const { return rect_; }

private:
    QPainter& target_;
    QRect rect_;
    bool direct_ = false;
    QImage surface_;
    QPainter painter_;
    QPainter* active_ = nullptr;
};
