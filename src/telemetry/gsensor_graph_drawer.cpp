/*
 * Turns a graph view and a list of acceleration samples into pixel geometry and paints it. Base
 * and Scale fix the vertical mapping, and the samples are folded into runs per pixel column by a
 * column summary, from which AllCurveLines makes the line lists. DrawBody paints the background,
 * grid, labels, legend and curves, while DrawCursor adds only the moving line, so a caller can
 * keep the body and redraw the cursor over it. The drawer changes neither the view nor the
 * samples. It reads the view by reference, so the view must outlive it.
 */
#include "telemetry/gsensor_graph_drawer.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Points this far outside the window still go to the painter as they are; segments reaching
// further are cut to the window first, so the painter never sees huge numbers.
constexpr int64_t kFarMargin = 8192;

// The top byte of the COLORREF is not used; the three-argument QColor is fully opaque.
QColor ToQColor(COLORREF colour) {
    return QColor(static_cast<int>(ColorRefRed(colour)), static_cast<int>(ColorRefGreen(colour)),
                  static_cast<int>(ColorRefBlue(colour)));
}

// A pixel position before it is cut to the window. It is 64 bits wide because steep scales or late
// times can give coordinates that do not fit an int.
struct Point64 {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const Point64&) const = default;
};

int32_t AxisValue(const GSensorSample& sample, int curve) {
    switch (curve) {
        case 0:
            return sample.x;
        case 1:
            return sample.y;
        default:
            return sample.z;
    }
}

// Cuts the segment a-b to the box (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top,
                 double right, double bottom) {
    // t0 and t1 bound the part of the segment still inside, as fractions of its length. With x
    // from 0 to 100 and a box from 10 to 50, the left edge raises t0 to 0.1 and the right edge
    // lowers t1 to 0.5, leaving x from 10 to 50.
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: it is either wholly outside it or not limited by
        // it, and dividing by p would be a division by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the segment enters across this edge, so it can only move the start; a
        // positive p means it leaves and can only move the end.
        if (p[i] < 0.0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
        if (t0 > t1) {
            return false;
        }
    }
    // The new start is kept aside because the new end is still computed from the old x0 and y0.
    const double ax = x0 + t0 * dx;
    const double ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

}  // namespace

unsigned GSensorIndexAt(const std::vector<GSensorSample>& samples, uint32_t ms, bool ascending) {
    const size_t n = samples.size();
    if (n == 0) {
        return 0;
    }
    size_t later = n;
    if (ascending) {
        // The search starts at the second sample, so a position before every sample still gives
        // index 0. With times 0, 100 and 200, ms 150 finds the third sample as the first later one
        // and returns 1. With one sample the range is empty and the result is 0.
        auto it = std::upper_bound(samples.begin() + 1, samples.end(), ms,
                                   [](uint32_t value, const GSensorSample& sample) {
                                       return value < static_cast<uint32_t>(sample.timeMs);
                                   });
        later = static_cast<size_t>(it - samples.begin());
    } else {
        // Without ordered times only a scan finds the first later sample in list order, so the
        // cost grows with the recording.
        for (size_t i = 1; i < n; ++i) {
            if (static_cast<uint32_t>(samples[i].timeMs) > ms) {
                later = i;
                break;
            }
        }
    }
    return static_cast<unsigned>(later == n ? n - 1 : later - 1);
}

// Zero line of a curve. With plotTop 10 and a height of 120, three lanes give 30, 70 and 110, the
// middles of the thirds; otherwise all curves share 70.
int CGSensorGraphDrawer::Base(int curve) const {
    const double h = PlotHeight();
    if ((view_.options & kGraphThreeLanes) != 0) {
        const double sixths = curve == 0 ? 1.0 : (curve == 1 ? 3.0 : 5.0);
        return static_cast<int>(std::trunc(view_.plotTop + sixths * h / 6.0));
    }
    return static_cast<int>(std::trunc(view_.plotTop + 3.0 * h / 6.0));
}

// The value range spans one lane or the whole plot, so half of it reaches from the base to the
// edge. A height of 120 and a range of 400 give 0.1 pixels per count in lanes and 0.3 without; 200
// counts then rise 20 or 60 pixels. An unset range gives 0 instead of a division by zero.
double CGSensorGraphDrawer::Scale() const {
    if (view_.valueRange <= 0) {
        return 0.0;
    }
    const double h = PlotHeight();
    if ((view_.options & kGraphThreeLanes) != 0) {
        return (2.0 * h / 6.0) / view_.valueRange;
    }
    return h / view_.valueRange;
}

int64_t CGSensorGraphDrawer::X(uint32_t timeMs) const {
    return GSensorToPixel(view_.plotLeft + static_cast<double>(timeMs) * view_.pxPerMs);
}

// Larger values lie higher on the screen, hence the subtraction from the base.
int64_t CGSensorGraphDrawer::Y(int32_t value, int base) const {
    return GSensorToPixel(base - static_cast<double>(value) * Scale());
}

// Builds all three curves and keeps one, so a caller that needs them all should use AllCurveLines
// once.
std::vector<QLine> CGSensorGraphDrawer::CurveLines(const std::vector<GSensorSample>& samples,
                                                   int curve) const {
    std::array<std::vector<QLine>, 3> all = AllCurveLines(samples);
    return std::move(all[static_cast<size_t>(std::clamp(curve, 0, 2))]);
}

std::array<std::vector<QLine>, 3> CGSensorGraphDrawer::AllCurveLines(
    const std::vector<GSensorSample>& samples) const {
    CGSensorColumnSummary summary;
    summary.Rebuild(samples, view_.plotLeft, view_.pxPerMs);
    return AllCurveLines(summary);
}

std::array<std::vector<QLine>, 3> CGSensorGraphDrawer::AllCurveLines(
    const CGSensorColumnSummary& summary) const {
    std::array<std::vector<QLine>, 3> lines;
    // One sample gives no line to draw, and without a scale the positions mean nothing; the three
    // lists come back empty.
    if (!HasScale() || summary.SampleCount() < 2) {
        return lines;
    }
    const int64_t width = view_.client.width();
    const int64_t height = view_.client.height();
    auto near = [&](const Point64& p) {
        return p.x >= -kFarMargin && p.x <= width + kFarMargin && p.y >= -kFarMargin &&
               p.y <= height + kFarMargin;
    };
    auto add = [&](std::vector<QLine>& out, const Point64& a, const Point64& b) {
        // Both ends are within the margin here, so the narrowing casts to int cannot overflow.
        if (near(a) && near(b)) {
            out.emplace_back(static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x),
                             static_cast<int>(b.y));
            return;
        }
        double x0 = static_cast<double>(a.x);
        double y0 = static_cast<double>(a.y);
        double x1 = static_cast<double>(b.x);
        double y1 = static_cast<double>(b.y);
        // The box is two pixels larger than the window on each side, so the cut ends fall outside
        // the visible area.
        if (ClipSegment(x0, y0, x1, y1, -2.0, -2.0, static_cast<double>(width + 2),
                        static_cast<double>(height + 2))) {
            out.emplace_back(static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                             static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)));
        }
    };

    // Scale and bases are taken once because yOf runs for every run and curve; its formula must
    // stay the same as in Y.
    const double scale = Scale();
    const double bases[3] = {static_cast<double>(Base(0)), static_cast<double>(Base(1)),
                             static_cast<double>(Base(2))};
    auto yOf = [&](int32_t value, size_t curve) {
        return GSensorToPixel(bases[curve] - static_cast<double>(value) * scale);
    };

    // Per run of samples in one column and per curve: the line between the run's extremes,
    // and the line from the previous run's last point to its first. That covers the pixels of
    // a line per pair of samples. Lines are drawn one by one, not as a path, so that no pixel
    // at a turn of the path is left out.
    const std::vector<CGSensorColumnSummary::Run>& runs = summary.Runs();
    // Holds, per curve, the pixel where the previous run ended; it has no meaning until the first
    // run has been handled, which the r > 0 test respects.
    std::array<Point64, 3> previousLast{};
    for (size_t r = 0; r < runs.size(); ++r) {
        const CGSensorColumnSummary::Run& run = runs[r];
        for (size_t curve = 0; curve < 3; ++curve) {
            std::vector<QLine>& out = lines[curve];
            if (r > 0) {
                add(out, previousLast[curve], {run.x, yOf(run.first[curve], curve)});
            }
            // The vertical scale may point either way: the extremes' pixels in their order.
            const int64_t a = yOf(run.lowest[curve], curve);
            const int64_t b = yOf(run.highest[curve], curve);
            // A run whose extremes share one pixel needs no vertical line: the lines joining it to
            // its neighbours already touch that pixel.
            if (a != b) {
                add(out, {run.x, std::min(a, b)}, {run.x, std::max(a, b)});
            }
            previousLast[curve] = {run.x, yOf(run.last[curve], curve)};
        }
    }
    return lines;
}

QString CGSensorGraphDrawer::LegendText(const std::vector<GSensorSample>& samples,
                                        int curve) const {
    static constexpr char kLetters[3] = {'X', 'Y', 'Z'};
    const char letter = kLetters[std::clamp(curve, 0, 2)];
    // The cursor test also covers an empty list, where even cursor 0 is out of range; the legend
    // then shows the bare letter.
    if ((view_.options & kGraphLegendValues) == 0 || view_.cursor >= samples.size()) {
        return QString(QChar(letter));
    }
    return QString::asprintf("%c %4d", letter, AxisValue(samples[view_.cursor], curve));
}

QString CGSensorGraphDrawer::TimeLabel(int i) const {
    const int64_t seconds = static_cast<int64_t>(i) * view_.durationMs / 10000;
    return QString::asprintf("%2lld", static_cast<long long>(seconds));
}

int CGSensorGraphDrawer::TimeLabelTop() const {
    const int where = view_.options & kGraphTimeLabelMask;
    if (where == 0) {
        return -1;
    }
    if (where == kGraphTimeLabelsTop) {
        return view_.plotTop;
    }
    if (where == kGraphTimeLabelsMiddle) {
        return view_.plotTop + PlotHeight() / 2;
    }
    // Any other non-zero value in the mask lands here, such as the 0x40000 in the graph's default
    // options.
    return view_.plotBottom - 10;
}

QPen CGSensorGraphDrawer::MakePen(int index, COLORREF colour) {
    // Width 0: one device pixel whatever the scaling, as the grid and curves always were.
    QPen pen(ToQColor(colour), 0);
    if (index == kGraphCursorColour) {
        pen.setStyle(Qt::SolidLine);
    } else {
        // Setting a pattern also switches the pen to a custom dash style, so this branch needs no
        // setStyle.
        pen.setDashPattern({1.0, 1.0});
    }
    return pen;
}

// Measures with the painter's current font, so the font must be set before the call. It leaves the
// pen in the text colour, and callers must choose their own pen again before drawing lines.
void CGSensorGraphDrawer::DrawText(QPainter& painter, const QRect& box, int flags,
                                   const QString& text, COLORREF colour) const {
    // Labels sit on the background colour, so they stay readable over grid and curves.
    const QRect used = painter.boundingRect(box, flags, text);
    painter.fillRect(used, ToQColor(view_.colours[kGraphBackColour]));
    painter.setPen(ToQColor(colour));
    painter.drawText(box, flags, text);
}

// The pens are indexed by colour slot minus 2: 0 is the grid, 1 the cursor (not used here) and 2
// to 4 the curves. Painting order decides what covers what, and the painter's state is restored at
// the end.
void CGSensorGraphDrawer::DrawBody(QPainter& painter, const std::vector<GSensorSample>& samples,
                                   const QFont& font, const std::array<QPen, 5>& pens,
                                   const CGSensorColumnSummary* summary) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(font);
    painter.fillRect(QRect(QPoint(0, 0), view_.client), ToQColor(view_.colours[kGraphBackColour]));

    // Grid and time labels.
    const int h = PlotHeight();
    painter.setPen(pens[0]);
    const int middle = view_.plotTop + (h / 6) * 3;
    painter.drawLine(view_.plotLeft, middle, view_.plotRight, middle);
    const int step = (view_.plotRight - view_.plotLeft) / 10;
    const int labelTop = TimeLabelTop();
    const int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    for (int i = 0; i <= 10; ++i) {
        const int x = view_.plotLeft + i * step;
        if (!samples.empty() && labelTop >= 0) {
            DrawText(painter, QRect(x + 5, labelTop, 0, 0), textFlags, TimeLabel(i),
                     view_.colours[kGraphTextColour]);
        }
        // DrawText may have changed the pen. Drawing each line after the label before it also
        // keeps the line whole where a wide label's background reaches it.
        painter.setPen(pens[0]);
        painter.drawLine(x, view_.plotTop, x, view_.plotBottom);
    }

    if ((view_.options & kGraphThreeLanes) != 0) {
        for (int curve = 0; curve < 3; ++curve) {
            DrawText(painter, QRect(view_.plotRight + 3, Base(curve) - view_.fontHeight / 2, 0, 0),
                     textFlags, QStringLiteral("0"), view_.colours[kGraphTextColour]);
        }
    }

    if ((view_.options & kGraphLegend) != 0) {
        // QRect takes its second corner as inside the rectangle, while legendRight and
        // legendBottom lie just outside, hence the -1: edges 0 and 100 give a width of 100.
        const QRect legend(QPoint(view_.legendLeft, view_.legendTop),
                           QPoint(view_.legendRight - 1, view_.legendBottom - 1));
        const bool column = (view_.options & kGraphLegendColumn) != 0;
        static constexpr int kColumnFlags[3] = {Qt::AlignTop | Qt::AlignRight,
                                                Qt::AlignVCenter | Qt::AlignRight,
                                                Qt::AlignBottom | Qt::AlignRight};
        static constexpr int kRowFlags[3] = {Qt::AlignVCenter | Qt::AlignLeft,
                                             Qt::AlignVCenter | Qt::AlignHCenter,
                                             Qt::AlignVCenter | Qt::AlignRight};
        for (int curve = 0; curve < 3; ++curve) {
            const int flags = (column ? kColumnFlags[curve] : kRowFlags[curve]) |
                              Qt::TextSingleLine | Qt::TextDontClip;
            // Relies on the three curve colour slots being consecutive and in x, y, z order.
            const size_t colour =
                static_cast<size_t>(kGraphCurveXColour) + static_cast<size_t>(curve);
            DrawText(painter, legend, flags, LegendText(samples, curve), view_.colours[colour]);
        }
    }

    // The summary is matched by sample count and column mapping, so whoever passes one must keep
    // it in step with changes to the sample values. On a mismatch a temporary summary is built, at
    // the cost of a pass over all samples.
    const std::array<std::vector<QLine>, 3> curves =
        summary != nullptr && summary->IsFor(samples.size(), view_.plotLeft, view_.pxPerMs)
            ? AllCurveLines(*summary)
            : AllCurveLines(samples);
    // The curves come last, so they lie over the grid and labels, with z on top where they cross.
    for (int curve = 0; curve < 3; ++curve) {
        painter.setPen(pens[static_cast<size_t>(curve) + 2]);
        const std::vector<QLine>& lines = curves[static_cast<size_t>(curve)];
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    painter.restore();
}

void CGSensorGraphDrawer::DrawCursor(QPainter& painter, const std::vector<GSensorSample>& samples,
                                     const QPen& pen) const {
    // Without a sample at the cursor the line stands at the left plot edge.
    int64_t x = view_.plotLeft;
    if (view_.cursor < samples.size()) {
        x = std::min<int64_t>(X(static_cast<uint32_t>(samples[view_.cursor].timeMs)),
                              view_.plotRight);
    }
    // The right side is already capped at the plot edge; this bounds the left as well, so the
    // casts to int below stay in range.
    x = std::clamp<int64_t>(x, -kFarMargin, view_.client.width() + kFarMargin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.drawLine(static_cast<int>(x), view_.plotTop, static_cast<int>(x), view_.plotBottom);
    painter.restore();
}
