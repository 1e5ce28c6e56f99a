/*
 * Hit tests, cursor positions and painting all go through one drawer with the same model and
 * width, so a click lands on the time drawn there. A new model or changed marks repaint
 * everything, while a cursor move repaints only its own strip.
 */
#include "controls/trip_timeline.h"

#include <QMouseEvent>
#include <QPainter>

CTripTimeline::CTripTimeline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void CTripTimeline::SetModel(TimelineModel model) {
    model_ = std::move(model);
    update();
}

void CTripTimeline::SetMarks(std::vector<TimelineMark> marks) {
    if (marks == marks_) {
        return;
    }
    marks_ = std::move(marks);
    update();
}

QRect CTripTimeline::CursorRect() const {
    if (model_.currentTrip < 0 || model_.cursorMs < 0) {
        return QRect();
    }
    const int x = drawer_.XOf(model_, width(), model_.currentTrip, model_.cursorMs);
    // Half the picture plus a pixel for rounding, at least 2: an 11 pixel picture gives 6, so a
    // strip 13 pixels wide.
    const int half = std::max(2, drawer_.GetPictures().cursor.width() / 2 + 1);
    return QRect(x - half, 0, 2 * half + 1, height());
}

void CTripTimeline::SetCursor(int64_t cursorMs) {
    if (cursorMs == model_.cursorMs) {
        return;
    }
    // Taken before the time changes, or the old cursor would stay on the screen. Moves within one
    // pixel give equal rectangles and repaint nothing.
    const QRect before = CursorRect();
    model_.cursorMs = cursorMs;
    const QRect after = CursorRect();
    if (before != after) {
        update(before.united(after));
    }
}

void CTripTimeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawer_.Paint(painter, size(), model_, marks_);
}

void CTripTimeline::RequestAt(int x) {
    int trip = -1;
    int64_t offset = 0;
    if (drawer_.HitTest(model_, width(), x, &trip, &offset)) {
        emit SeekRequested(trip, offset);
    }
}

void CTripTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        RequestAt(static_cast<int>(event->position().x()));
    }
}

void CTripTimeline::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        RequestAt(static_cast<int>(event->position().x()));
    }
}
