#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "controls/clip_mark.h"

class QPainter;

// What a trip timeline shows: the trips of a day one after the other, each a bar of its
// recordings (coloured by kind) with markers at its moments, and the position as a cursor in
// the playing trip. Times are ms from each trip's start.
struct TimelineSegment {
    int64_t offsetMs = 0;
    int64_t durationMs = 0;
    int kind = 0;  // 0 normal, 1 event, 2 parking
};

enum TimelineMarkerKind {
    kMarkerBraking = 0,
    kMarkerAcceleration = 1,
    kMarkerCornering = 2,
    kMarkerEvent = 3,
};
inline constexpr int kTimelineMarkerKinds = 4;

struct TimelineMarker {
    int64_t offsetMs = 0;
    int kind = kMarkerEvent;
};

struct TimelineTrip {
    int64_t durationMs = 0;
    std::vector<TimelineSegment> segments;
    std::vector<TimelineMarker> markers;
};

struct TimelineModel {
    std::vector<TimelineTrip> trips;
    int currentTrip = -1;   // the playing trip, drawn lit; the others dimmed
    int64_t cursorMs = -1;  // in the playing trip; -1: no cursor
};

// An in or out mark of a clip on trip `trip` (an index of the model's trips).
struct TimelineMark {
    int trip = 0;
    int64_t offsetMs = 0;
    ClipMarkKind kind = ClipMarkKind::kIn;
    bool operator==(const TimelineMark&) const = default;
};

// Lays the trips out and draws them. It knows nothing of the widget, so the same drawing serves
// the screen and off-screen pictures. A missing picture is drawn in a plain colour instead.
class CTripTimelineDrawer {
public:
    struct Pictures {
        QImage bar;                                        // under each trip, stretched
        std::array<QImage, 3> segments;                    // by kind, stretched along
        std::array<QImage, kTimelineMarkerKinds> markers;  // at their own size
        QImage cursor;                                     // at its own size
    };

    void SetPictures(Pictures pictures) { pictures_ = std::move(pictures); }
    const Pictures& GetPictures() const { return pictures_; }
    void SetBackColour(QColor colour) { back_ = colour; }
    void SetGap(int pixels) { gap_ = pixels < 0 ? 0 : pixels; }
    int Gap() const { return gap_; }

    // Each trip's horizontal stretch [left, right) in a control `width` wide: the width less
    // the margins and the gaps goes to the trips by their lengths, with a few pixels at least for
    // each. A day of more trips than fit gets narrower gaps and trips; every trip stays inside.
    std::vector<std::pair<int, int>> TripSpans(const TimelineModel& model, int width) const;
    // The room left free at either end (half the widest of the cursor and the markers), so
    // that both are drawn whole at a trip's first and last moment.
    int Margin(int width) const;
    // The band the bars fill in a control of `size`.
    QRect BandRect(QSize size) const;
    // The trip and time under x; false in a gap or outside every trip.
    bool HitTest(const TimelineModel& model, int width, int x, int* trip, int64_t* offsetMs) const;
    // Where the time of `trip` lies.
    int XOf(const TimelineModel& model, int width, int trip, int64_t offsetMs) const;

    // The bars, then the clip's marks (a mark on no trip of the model is left out), then the
    // cursor over both.
    void Paint(QPainter& painter, QSize size, const TimelineModel& model,
               const std::vector<TimelineMark>& marks = {}) const;
    CClipMarkLook& MarkLook() { return markLook_; }

private:
    void PaintMarks(QPainter& painter, QSize size, const TimelineModel& model,
                    const std::vector<TimelineMark>& marks) const;
    void PaintCursor(QPainter& painter, QSize size, const TimelineModel& model) const;

    Pictures pictures_;
    CClipMarkLook markLook_;
    QColor back_ = QColor(0x1C, 0x20, 0x26);
    int gap_ = 8;
};
