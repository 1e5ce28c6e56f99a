#pragma once

#include <QFont>
#include <QLine>
#include <QPen>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"
#include "telemetry/gsensor_column_summary.h"
#include "telemetry/gsensor_sample.h"

class QPainter;

// Bits of the graph's options.
inline constexpr int kGraphThreeLanes = 0x1;
inline constexpr int kGraphLegend = 0x4;
inline constexpr int kGraphLegendValues = 0x100;
inline constexpr int kGraphLegendColumn = 0x200;
inline constexpr int kGraphLegendSmall = 0x400;
inline constexpr int kGraphTimeLabelMask = 0xF0000;
inline constexpr int kGraphTimeLabelsTop = 0x10000;
inline constexpr int kGraphTimeLabelsMiddle = 0x20000;

// Bits of the legend placement.
inline constexpr int kLegendAtLeft = 0x1;
inline constexpr int kLegendAtRight = 0x2;
inline constexpr int kLegendHCentred = 0x4;
inline constexpr int kLegendAtTop = 0x10000;
inline constexpr int kLegendVCentred = 0x20000;
inline constexpr int kLegendAtBottom = 0x40000;

// Colour slots of the graph.
enum GSensorGraphColour : int {
    kGraphTextColour = 0,
    kGraphBackColour = 1,
    kGraphGridColour = 2,
    kGraphCursorColour = 3,
    kGraphCurveXColour = 4,
    kGraphCurveYColour = 5,
    kGraphCurveZColour = 6,
    kGraphColourCount = 7,
};

// Everything one paint of the graph depends on besides its samples; client coordinates.
struct GSensorGraphView {
    QSize client;
    int plotLeft = 0;
    int plotTop = 0;
    int plotRight = 0;
    int plotBottom = 0;
    int legendLeft = 0;
    int legendTop = 0;
    int legendRight = 100;
    int legendBottom = 10;
    int options = 0;
    int fontHeight = 10;
    int durationMs = 0;
    int valueRange = 0;
    double pxPerMs = 0;
    unsigned cursor = 0;
    std::array<COLORREF, kGraphColourCount> colours{};
};

// The sample under a position: the one before the first later sample (from the second on),
// times compared as unsigned numbers; the last sample when none is later; 0 without samples.
// `ascending` says the times never go down, which allows a binary search with the same result.
unsigned GSensorIndexAt(const std::vector<GSensorSample>& samples, uint32_t ms, bool ascending);

// Paints the graph from a view and a sample list, with no window of its own, so that layout
// and drawing can be checked and timed on plain images.
class CGSensorGraphDrawer {
public:
    explicit CGSensorGraphDrawer(const GSensorGraphView& view) : view_(view) {}

    int PlotHeight() const { return view_.plotBottom - view_.plotTop; }
    // Lane base of curve 0 (x), 1 (y) or 2 (z).
    int Base(int curve) const;
    // Pixels per count.
    double Scale() const;
    // Pixel coordinates, kept in a range that converts safely whatever the samples hold.
    int64_t X(uint32_t timeMs) const;
    int64_t Y(int32_t value, int base) const;
    // Curves need a duration and a value range; before the owner sets both there is no scale.
    bool HasScale() const { return view_.durationMs > 0 && view_.valueRange > 0; }

    // The lines of one curve (0 x, 1 y, 2 z). A run of samples that falls into one pixel column
    // is folded to the line between its extremes, joined to the neighbouring runs: that covers
    // the same pixels as a line per pair of samples, with at most two lines per column however
    // dense the samples are. A line reaching far outside the window is cut to it.
    std::vector<QLine> CurveLines(const std::vector<GSensorSample>& samples, int curve) const;
    // The three curves in one pass over the samples.
    std::array<std::vector<QLine>, 3> AllCurveLines(
        const std::vector<GSensorSample>& samples) const;
    // The same lines from a summary of the samples made for this view's columns.
    std::array<std::vector<QLine>, 3> AllCurveLines(const CGSensorColumnSummary& summary) const;

    // Background, grid, time and lane labels, legend and curves; the curves from `summary`
    // when it holds these samples in this view's columns, else from the samples.
    void DrawBody(QPainter& painter, const std::vector<GSensorSample>& samples, const QFont& font,
                  const std::array<QPen, 5>& pens,
                  const CGSensorColumnSummary* summary = nullptr) const;
    // The cursor line at the cursor sample.
    void DrawCursor(QPainter& painter, const std::vector<GSensorSample>& samples,
                    const QPen& pen) const;

    // The legend text of curve 0-2.
    QString LegendText(const std::vector<GSensorSample>& samples, int curve) const;
    // Time label of grid line i (whole seconds).
    QString TimeLabel(int i) const;
    // Top of the time labels, or -1 when the options ask for none.
    int TimeLabelTop() const;

    // The same pen for every graph: colour and the line style of its slot (2-6).
    static QPen MakePen(int index, COLORREF colour);

private:
    void DrawText(QPainter& painter, const QRect& box, int flags, const QString& text,
                  COLORREF colour) const;

    const GSensorGraphView& view_;
};
