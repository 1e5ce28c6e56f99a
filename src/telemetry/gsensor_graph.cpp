/*
 * Shows G-sensor samples over time and turns a click in the plot into a seek request to the
 * parent. Layout cuts legend and margins from the client area; the resulting edges and the
 * duration give the pixels per millisecond that curves and clicks share. Painting copies a cached
 * body image and draws the cursor over it. The body is redrawn when it was marked stale or its key
 * differs. Beside the samples stands a column summary, which AppendSample extends while it is
 * current and paintEvent rebuilds when it is not.
 */
#include "telemetry/gsensor_graph.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/message_numbers.h"
#include "platform/window_message.h"

namespace {

// Posted to the parent with the chosen sample's time in milliseconds as LPARAM.
constexpr UINT kSeekRequest = WM_APP + 5;

constexpr std::array<COLORREF, kGraphColourCount> kDefaultColours = {
    0xFFFFFF,  // label text
    0x141414,  // background
    0xFFFFFF,  // grid
    0xFFFFB2,  // cursor line
    0x0000FF,  // first curve
    0x00FF00,  // second curve
    0x00FFFF,  // third curve
};

// Edges 50 and 650 with 1200 ms give 0.5. Without a duration the result is 0, which avoids the
// division and makes mousePressEvent ignore clicks.
double PixelsPerMs(int plotLeft, int plotRight, int durationMs) {
    return durationMs > 0 ? static_cast<double>(plotRight - plotLeft) / durationMs : 0.0;
}

}  // namespace

CGSensorGraph::CGSensorGraph(QWidget* parent) : QWidget(parent), colours_(kDefaultColours) {
    // The colours before the grid's have no pen, so a pen's index is its colour's index less
    // kGraphGridColour, here as in SetColor and paintEvent.
    for (int i = kGraphGridColour; i < kGraphColourCount; ++i) {
        pens_[static_cast<size_t>(i - kGraphGridColour)] =
            CGSensorGraphDrawer::MakePen(i, colours_[static_cast<size_t>(i)]);
    }
    font_.setFamilies({QStringLiteral("MS Gothic"), QStringLiteral("Noto Sans Mono CJK KR"),
                       QStringLiteral("DejaVu Sans Mono")});
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(fontHeight_);
    font_.setWeight(QFont::Normal);
    // Small labels stay crisp, as on the recorder's own screens.
    font_.setStyleStrategy(QFont::NoAntialias);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    // Every paint covers the whole window; there is no background to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

CGSensorGraph::~CGSensorGraph() = default;

void CGSensorGraph::MoveTo(const QRect& rect) {
    setGeometry(rect);
    Layout(5);
}

void CGSensorGraph::SetColor(int index, COLORREF colour) {
    if (index < 0 || index >= kGraphColourCount) {
        return;
    }
    colours_[static_cast<size_t>(index)] = colour;
    if (index >= kGraphGridColour) {
        pens_[static_cast<size_t>(index - kGraphGridColour)] =
            CGSensorGraphDrawer::MakePen(index, colour);
    }
    Changed();
}

COLORREF CGSensorGraph::Color(int index) const {
    if (index < 0 || index >= kGraphColourCount) {
        return 0;
    }
    return colours_[static_cast<size_t>(index)];
}

// Recomputes the plot's edges: 0 left, 1 right, 2 top, 3 bottom, 5 all four. A single edge leaves
// the other three as they were, but the scale is always taken anew.
void CGSensorGraph::Layout(int which) {
    int left = 0;
    int top = 0;
    int right = width();
    int bottom = height();
    if ((options & kGraphLegend) != 0) {
        int legendWidth = which;
        int legendHeight = which;
        if ((options & kGraphLegendColumn) != 0) {
            legendWidth = (options & kGraphLegendValues) != 0 ? 50 : 20;
            legendHeight = bottom - top;
        } else if ((options & kGraphLegendSmall) != 0) {
            legendWidth = 100;
            legendHeight = 10;
        }
        // Both positions are taken from the whole client area, then the cuts are made.
        const int clientLeft = left;
        const int clientTop = top;
        const int clientRight = right;
        const int clientBottom = bottom;
        // A legend at an edge takes its size from the plot's area; one placed both at the top and
        // at the left cuts from both sides.
        if ((legendPlacement_ & kLegendAtTop) != 0) {
            legendTop_ = clientTop;
            top += legendHeight;
        } else if ((legendPlacement_ & kLegendAtBottom) != 0) {
            legendTop_ = clientBottom - legendHeight;
            bottom -= legendHeight;
        } else if ((legendPlacement_ & kLegendVCentred) != 0) {
            legendTop_ = clientTop + (clientBottom - clientTop - legendHeight) / 2;
        } else {
            legendTop_ = clientTop;
        }
        if ((legendPlacement_ & kLegendAtLeft) != 0) {
            legendLeft_ = clientLeft;
            left += legendWidth;
        } else if ((legendPlacement_ & kLegendAtRight) != 0) {
            legendLeft_ = clientRight - legendWidth;
            right -= legendWidth;
        } else if ((legendPlacement_ & kLegendHCentred) != 0) {
            // Centring takes no width from the plot: a small legend in a client 400 wide starts at
            // (400 - 100) / 2 = 150.
            legendLeft_ = clientLeft + (clientRight - clientLeft - legendWidth) / 2;
        } else {
            legendLeft_ = clientLeft;
        }
        legendRight_ = legendLeft_ + legendWidth;
        legendBottom_ = legendTop_ + legendHeight;
    }
    if (which == 0 || which == 5) {
        plotLeft_ = left + marginLeft_;
    }
    if (which == 1 || which == 5) {
        plotRight_ = right - marginRight_;
    }
    if (which == 2 || which == 5) {
        plotTop_ = top + marginTop_;
    }
    if (which == 3 || which == 5) {
        plotBottom_ = bottom - marginBottom_;
    }
    // Taken from the new edges, so the curves keep to the grid after a size change.
    pxPerMs_ = PixelsPerMs(plotLeft_, plotRight_, durationMs_);
    Changed();
    // Paints at once rather than from the event loop, so the body has to be marked stale before
    // this.
    repaint();
}

void CGSensorGraph::SetTimeRange(int durationMs) {
    durationMs_ = durationMs;
    pxPerMs_ = PixelsPerMs(plotLeft_, plotRight_, durationMs_);
    Changed();
}

void CGSensorGraph::SetValueRange(int counts) {
    valueRange_ = counts;
    Changed();
}

void CGSensorGraph::AppendSample(const GSensorSample& sample) {
    // One step back in time clears the flag until Reset, and IndexAt passes it on with the
    // samples. Times compare as unsigned, as in the summary's columns.
    if (!samples_.empty() &&
        static_cast<uint32_t>(sample.timeMs) < static_cast<uint32_t>(samples_.back().timeMs)) {
        ascending_ = false;
    }
    // A summary of the columns drawn now grows with the sample; one of other columns is
    // made again at the next paint.
    const bool summaryCurrent = summary_.IsFor(samples_.size(), plotLeft_, pxPerMs_);
    // The summary was checked before this because IsFor compares its count with the number of
    // samples without the new one.
    samples_.push_back(sample);
    if (summaryCurrent) {
        summary_.Append(sample);
    }
    // The scan appends a recording's samples in one go and the owner repaints after it.
    bodyValid_ = false;
}

void CGSensorGraph::SetCursor(int ms) {
    if (samples_.empty()) {
        return;
    }
    // The cursor is a sample's index, not a time, which is why an empty graph returns above. The
    // body stays valid; a legend with values is caught by its key.
    cursor_ = IndexAt(static_cast<unsigned>(ms));
    update();
}

void CGSensorGraph::Reset() {
    cursor_ = 0;
    samples_.clear();
    samples_.shrink_to_fit();
    summary_.Clear();
    ascending_ = true;
    // Clicks are ignored until SetTimeRange or Layout computes the scale again; the duration
    // itself is kept.
    pxPerMs_ = 0;
    Changed();
}

unsigned CGSensorGraph::IndexAt(unsigned ms) const {
    return GSensorIndexAt(samples_, ms, ascending_);
}

// Only stores the margins; the plot's edges follow at the next Layout.
void CGSensorGraph::SetMargins(int left, int top, int right, int bottom) {
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
}

// Takes effect at the next Layout, like the margins.
void CGSensorGraph::SetLegendPlacement(int placement) {
    legendPlacement_ = placement;
}

GSensorGraphView CGSensorGraph::View() const {
    GSensorGraphView view;
    view.client = size();
    view.plotLeft = plotLeft_;
    view.plotTop = plotTop_;
    view.plotRight = plotRight_;
    view.plotBottom = plotBottom_;
    view.legendLeft = legendLeft_;
    view.legendTop = legendTop_;
    view.legendRight = legendRight_;
    view.legendBottom = legendBottom_;
    view.options = options;
    view.fontHeight = fontHeight_;
    view.durationMs = durationMs_;
    view.valueRange = valueRange_;
    view.pxPerMs = pxPerMs_;
    view.cursor = cursor_;
    view.colours = colours_;
    return view;
}

// Holds what paintEvent compares at every paint, so a change of size, screen scale or options
// redraws the body even when Changed was not called.
CGSensorGraph::BodyKey CGSensorGraph::CurrentBodyKey() const {
    BodyKey key;
    key.size = size();
    key.ratio = devicePixelRatioF();
    key.options = options;
    // Only a legend with values changes with the cursor.
    const int valueLegend = kGraphLegend | kGraphLegendValues;
    key.legendCursor = (options & valueLegend) == valueLegend ? cursor_ : 0;
    return key;
}

void CGSensorGraph::Changed() {
    bodyValid_ = false;
    update();
}

void CGSensorGraph::paintEvent(QPaintEvent*) {
    const GSensorGraphView view = View();
    const CGSensorGraphDrawer drawer(view);
    const BodyKey key = CurrentBodyKey();
    if (!bodyValid_ || key != bodyKey_ || body_.isNull()) {
        const qreal ratio = key.ratio;
        // The image is in device pixels: 400 by 300 at a ratio of 2 becomes 800 by 600, while the
        // ratio set on it keeps the drawing in widget coordinates.
        body_ = QImage(size() * ratio, QImage::Format_RGB32);
        body_.setDevicePixelRatio(ratio);
        // The curves come from the columns' summary: a paint costs the graph's width, not
        // the millions of samples of a long recording.
        if (!summary_.IsFor(samples_.size(), plotLeft_, pxPerMs_)) {
            // Needed after a change of left edge or scale. New colours or a new value range redraw
            // the body from the same runs.
            summary_.Rebuild(samples_, plotLeft_, pxPerMs_);
        }
        QPainter painter(&body_);
        drawer.DrawBody(painter, samples_, font_, pens_, &summary_);
        bodyKey_ = key;
        bodyValid_ = true;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), body_);
    // Drawn on the widget and not into the body, so moving the cursor does not by itself redraw
    // the curves.
    drawer.DrawCursor(painter, samples_, pens_[kGraphCursorColour - kGraphGridColour]);
}

void CGSensorGraph::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout(5);
}

void CGSensorGraph::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !samples_.empty() && pxPerMs_ > 0) {
        // Rounds down, so -0.5 becomes -1 and stays left of a plot that begins at 0; a plain cast
        // would make it 0.
        const int x = static_cast<int>(std::floor(event->position().x()));
        if (x >= plotLeft_ && x <= plotRight_) {
            // The inverse of the column formula: with a left edge of 50 and 0.5 pixels per ms, x =
            // 350 gives 600 ms.
            const double ms = std::trunc((x - plotLeft_) / pxPerMs_);
            // A very small scale can give a time beyond 32 bits, and casting such a double to
            // unsigned is undefined.
            const double limit = std::numeric_limits<uint32_t>::max();
            cursor_ = IndexAt(static_cast<unsigned>(std::min(ms, limit)));
            // The seek goes to the found sample's own time, not the clicked one, so it agrees with
            // the cursor.
            const uint32_t target = static_cast<uint32_t>(samples_[cursor_].timeMs);
            // A sample at or past the duration still becomes the cursor but asks for no seek. A
            // negative time reads as a huge unsigned one and is normally stopped here too.
            if (target < static_cast<uint32_t>(durationMs_)) {
                PostMessage(parentWidget(), kSeekRequest, 0,
                            static_cast<LPARAM>(samples_[cursor_].timeMs));
            }
        }
    }
    QWidget::mousePressEvent(event);
}
