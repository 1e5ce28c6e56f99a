#include "controls/trip_timeline_drawer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kShortestTripPx = 6;
// How far a recording may reach into the next one's pixels and still count as ending there.
constexpr int kOverlapPx = 2;

QColor SegmentColour(int kind) {
    switch (kind) {
        case 1:
            return QColor(0xFF, 0xD2, 0x3F);  // event: the list's yellow, softened
        case 2:
            return QColor(0x3C, 0xC8, 0x6E);  // parking: green
        default:
            return QColor(0x2D, 0x8C, 0xFF);
    }
}

QColor MarkerColour(int kind) {
    switch (kind) {
        case kMarkerBraking:
            return QColor(0xFF, 0x4D, 0x4D);
        case kMarkerAcceleration:
            return QColor(0xFF, 0xA5, 0x4D);
        case kMarkerCornering:
            return QColor(0xC7, 0x7D, 0xFF);
        default:
            return QColor(0xFF, 0xD2, 0x3F);
    }
}

}  // namespace

std::vector<std::pair<int, int>> CTripTimelineDrawer::TripSpans(const TimelineModel& model,
                                                                int width) const {
    std::vector<std::pair<int, int>> spans;
    const int n = static_cast<int>(model.trips.size());
    const int margin = Margin(width);
    if (n == 0 || width - 2 * margin <= 0) {
        return spans;
    }
    // The trips are laid out between the margins and moved over them at the end.
    width -= 2 * margin;
    const auto shifted = [&spans, margin] {
        for (auto& [left, right] : spans) {
            left += margin;
            right += margin;
        }
        return spans;
    };
    // A day of more trips than fit at the skin's gap and the shortest width: narrower gaps,
    // then narrower trips, so that every trip stays in the control and can be clicked.
    int gap = gap_;
    int shortest = kShortestTripPx;
    if (n > 1 && gap * (n - 1) + shortest * n > width) {
        gap = std::max(1, (width - shortest * n) / (n - 1));
    }
    if (gap * (n - 1) + shortest * n > width) {
        shortest = std::max(1, (width - gap * (n - 1)) / n);
    }
    if (gap * (n - 1) + shortest * n > width) {
        // More trips than pixels: each its share of the width, a pixel at least.
        for (int i = 0; i < n; ++i) {
            const int left = static_cast<int>(static_cast<int64_t>(i) * width / n);
            spans.emplace_back(
                left,
                std::max(left + 1, static_cast<int>(static_cast<int64_t>(i + 1) * width / n)));
        }
        return shifted();
    }
    const int free = std::max(0, width - gap * (n - 1) - shortest * n);
    double total = 0;
    for (const TimelineTrip& trip : model.trips) {
        total += static_cast<double>(std::max<int64_t>(trip.durationMs, 0));
    }
    double x = 0;
    for (int i = 0; i < n; ++i) {
        const double share =
            total > 0
                ? free * std::max<int64_t>(model.trips[static_cast<size_t>(i)].durationMs, 0) /
                      total
                : static_cast<double>(free) / n;
        const int left = std::min(static_cast<int>(std::lround(x)), width - 1);
        x += shortest + share;
        const int right = i == n - 1 ? width : std::min(static_cast<int>(std::lround(x)), width);
        spans.emplace_back(left, std::max(left + 1, right));
        x += gap;
    }
    return shifted();
}

int CTripTimelineDrawer::Margin(int width) const {
    // Half the widest of the cursor and the markers, so that at a trip's first or last moment
    // they are drawn whole instead of cut by the control's edge.
    int widest = pictures_.cursor.width();
    for (const QImage& marker : pictures_.markers) {
        widest = std::max(widest, marker.width());
    }
    return std::clamp((widest + 1) / 2, 0, std::max(0, (width - 1) / 4));
}

QRect CTripTimelineDrawer::BandRect(QSize size) const {
    // Markers stand above the band; the cursor runs over both.
    const int top = size.height() * 2 / 5;
    const int bottom = size.height() - std::max(2, size.height() / 8);
    return QRect(0, top, size.width(), std::max(1, bottom - top));
}

int CTripTimelineDrawer::XOf(const TimelineModel& model, int width, int trip,
                             int64_t offsetMs) const {
    const auto spans = TripSpans(model, width);
    if (trip < 0 || trip >= static_cast<int>(spans.size())) {
        return -1;
    }
    const auto [left, right] = spans[static_cast<size_t>(trip)];
    const int64_t duration = model.trips[static_cast<size_t>(trip)].durationMs;
    if (duration <= 0) {
        return left;
    }
    const double f = std::clamp(static_cast<double>(offsetMs) / duration, 0.0, 1.0);
    return left + static_cast<int>(std::lround(f * (right - left - 1)));
}

bool CTripTimelineDrawer::HitTest(const TimelineModel& model, int width, int x, int* trip,
                                  int64_t* offsetMs) const {
    const auto spans = TripSpans(model, width);
    if (spans.empty() || x < 0 || x >= width) {
        return false;
    }
    // The margins go to the first trip's start and the last one's end.
    x = std::clamp(x, spans.front().first, spans.back().second - 1);
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto [left, right] = spans[i];
        if (x < left || x >= right) {
            continue;
        }
        const int64_t duration = model.trips[i].durationMs;
        const double f = right - left > 1 ? static_cast<double>(x - left) / (right - left - 1) : 0;
        *trip = static_cast<int>(i);
        *offsetMs = static_cast<int64_t>(std::llround(std::clamp(f, 0.0, 1.0) * duration));
        return true;
    }
    return false;
}

void CTripTimelineDrawer::Paint(QPainter& painter, QSize size, const TimelineModel& model,
                                const std::vector<TimelineMark>& marks) const {
    painter.fillRect(QRect(QPoint(0, 0), size), back_);
    const QRect band = BandRect(size);
    const auto spans = TripSpans(model, size.width());
    for (size_t i = 0; i < spans.size(); ++i) {
        const TimelineTrip& trip = model.trips[i];
        const auto [left, right] = spans[i];
        const QRect bar(left, band.top(), right - left, band.height());
        painter.setOpacity(static_cast<int>(i) == model.currentTrip ? 1.0 : 0.45);
        if (!pictures_.bar.isNull()) {
            painter.drawImage(bar, pictures_.bar);
        } else {
            painter.fillRect(bar, QColor(0x26, 0x2B, 0x33));
        }
        const double scale = trip.durationMs > 0 ? bar.width() / double(trip.durationMs) : 0;
        const auto xAt = [left = left, scale](int64_t ms) {
            return left + static_cast<int>(std::lround(ms * scale));
        };
        for (size_t s = 0; s < trip.segments.size(); ++s) {
            const TimelineSegment& segment = trip.segments[s];
            const int x0 = xAt(segment.offsetMs);
            int x1 = xAt(segment.offsetMs + segment.durationMs);
            // A recording measured a little longer than the step to the next one ends where
            // the next begins, so the hairline between them stays; one that goes on well into
            // the next (an event inside the drive) keeps its length.
            if (s + 1 < trip.segments.size()) {
                const int next = xAt(trip.segments[s + 1].offsetMs);
                if (next > x0 && x1 > next && x1 - next <= kOverlapPx) {
                    x1 = next;
                }
            }
            // A hairline between recordings shows where one ends and the next begins.
            const QRect r(x0, bar.top() + 2, std::max(1, std::min(x1, right) - x0 - 1),
                          bar.height() - 4);
            const int kind = std::clamp(segment.kind, 0, 2);
            if (!pictures_.segments[static_cast<size_t>(kind)].isNull()) {
                painter.drawImage(r, pictures_.segments[static_cast<size_t>(kind)]);
            } else {
                painter.fillRect(r, SegmentColour(kind));
            }
        }
        for (const TimelineMarker& marker : trip.markers) {
            const int x = XOf(model, size.width(), static_cast<int>(i), marker.offsetMs);
            const int kind = std::clamp(marker.kind, 0, kTimelineMarkerKinds - 1);
            const QImage& picture = pictures_.markers[static_cast<size_t>(kind)];
            if (!picture.isNull()) {
                painter.drawImage(QPoint(x - picture.width() / 2, band.top() - picture.height()),
                                  picture);
            } else {
                const int h = std::max(4, band.top() - 1);
                const QPolygon triangle({QPoint(x - h / 2, band.top() - h),
                                         QPoint(x + h / 2, band.top() - h), QPoint(x, band.top())});
                painter.setPen(Qt::NoPen);
                painter.setBrush(MarkerColour(kind));
                painter.drawPolygon(triangle);
            }
        }
    }
    painter.setOpacity(1.0);
    PaintMarks(painter, size, model, marks);
    PaintCursor(painter, size, model);
}

void CTripTimelineDrawer::PaintMarks(QPainter& painter, QSize size, const TimelineModel& model,
                                     const std::vector<TimelineMark>& marks) const {
    const QRect band = BandRect(size);
    for (const TimelineMark& mark : marks) {
        if (mark.trip < 0 || mark.trip >= static_cast<int>(model.trips.size())) {
            continue;
        }
        markLook_.Draw(painter, XOf(model, size.width(), mark.trip, mark.offsetMs), band,
                       mark.kind);
    }
}

void CTripTimelineDrawer::PaintCursor(QPainter& painter, QSize size,
                                      const TimelineModel& model) const {
    const auto spans = TripSpans(model, size.width());
    if (model.currentTrip >= 0 && model.cursorMs >= 0 &&
        model.currentTrip < static_cast<int>(spans.size())) {
        const int x = XOf(model, size.width(), model.currentTrip, model.cursorMs);
        if (!pictures_.cursor.isNull()) {
            painter.drawImage(QPoint(x - pictures_.cursor.width() / 2,
                                     (size.height() - pictures_.cursor.height()) / 2),
                              pictures_.cursor);
        } else {
            painter.fillRect(QRect(x - 1, 0, 2, size.height()), Qt::white);
        }
    }
}
