#pragma once

#include <QWidget>
#include <cstdint>

#include "controls/trip_timeline_drawer.h"

// The skinned trip timeline (control kind 18, "timeline"): the day's trips as bars of their
// recordings with their moments and the playing position. A click or drag on a trip asks its
// owner to go there; the timeline itself moves nothing until the owner sets the cursor.
class CTripTimeline : public QWidget {
    Q_OBJECT
public:
    explicit CTripTimeline(QWidget* parent = nullptr);

    void SetModel(TimelineModel model);
    const TimelineModel& Model() const { return model_; }
    // The cursor in the playing trip (ms from its start); -1 hides it. Repaints only the
    // stretch where the cursor was and is.
    void SetCursor(int64_t cursorMs);
    // The clip's in and out marks, on trips of the model. Kept apart from the model, which the
    // trips' owner replaces whenever they change; whoever sets the marks sets them again then.
    void SetMarks(std::vector<TimelineMark> marks);
    const std::vector<TimelineMark>& Marks() const { return marks_; }
    CTripTimelineDrawer& Drawer() { return drawer_; }
    const CTripTimelineDrawer& Drawer() const { return drawer_; }

signals:
    // The user pressed or dragged on trip `trip` at `offsetMs` from its start.
    void SeekRequested(int trip, qint64 offsetMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void RequestAt(int x);
    QRect CursorRect() const;

    TimelineModel model_;
    std::vector<TimelineMark> marks_;
    CTripTimelineDrawer drawer_;
};
