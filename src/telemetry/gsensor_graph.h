#pragma once

#include <QFont>
#include <QImage>
#include <QPen>
#include <QRect>
#include <QWidget>
#include <array>
#include <vector>

#include "platform/win_types.h"
#include "telemetry/gsensor_graph_drawer.h"
#include "telemetry/gsensor_sample.h"

// The three acceleration curves of the open recording over its whole duration, with a time
// grid and a cursor line at the playback position. A click asks the parent window to seek to
// the sample under the mouse (WM_APP+5, lParam = the sample's time).
class CGSensorGraph : public QWidget {
public:
    // The window class the graph stands for.
    static constexpr const char* kWindowClass = "GSensorGraphCtrl";

    explicit CGSensorGraph(QWidget* parent = nullptr);
    ~CGSensorGraph() override;

    // Moves the window and lays it out again.
    void MoveTo(const QRect& rect);
    // 0 and 1 store the colour; 2-6 also make that slot's pen again; others are ignored.
    void SetColor(int index, COLORREF colour);
    // Places the plot edges: 0 left, 1 right, 2 top, 3 bottom, 5 all four.
    void Layout(int which);
    void SetTimeRange(int durationMs);
    void SetValueRange(int counts);
    void AppendSample(const GSensorSample& sample);
    // Puts the cursor on the sample at a position (with at least one sample).
    void SetCursor(int ms);
    void Reset();
    unsigned IndexAt(unsigned ms) const;

    void SetMargins(int left, int top, int right, int bottom);
    void SetLegendPlacement(int placement);

    // The owner sets the options directly (bits in gsensor_graph_drawer.h); a paint takes
    // them as they are then.
    int options = 0x40304;

    const std::vector<GSensorSample>& Samples() const { return samples_; }
    int SampleCount() const { return static_cast<int>(samples_.size()); }
    unsigned Cursor() const { return cursor_; }
    int DurationMs() const { return durationMs_; }
    int ValueRange() const { return valueRange_; }
    double PxPerMs() const { return pxPerMs_; }
    COLORREF Color(int index) const;
    int LegendPlacement() const { return legendPlacement_; }
    // The state a paint draws from.
    GSensorGraphView View() const;
    const CGSensorColumnSummary& ColumnSummary() const { return summary_; }
    const QFont& LabelFont() const { return font_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // What the cached picture was drawn for, besides what the setters report by themselves.
    struct BodyKey {
        QSize size;
        qreal ratio = 1;
        int options = 0;
        unsigned legendCursor = 0;
        bool operator==(const BodyKey&) const = default;
    };
    BodyKey CurrentBodyKey() const;
    void Changed();

    std::vector<GSensorSample> samples_;
    // The samples per pixel column of the plot, which the curves are drawn from.
    CGSensorColumnSummary summary_;
    bool ascending_ = true;  // sample times never went down: look-ups may bisect
    int durationMs_ = 0;
    int valueRange_ = 0;
    unsigned cursor_ = 0;
    double pxPerMs_ = 0;
    int plotLeft_ = 0;
    int plotTop_ = 0;
    int plotRight_ = 0;
    int plotBottom_ = 0;
    int legendLeft_ = 0;
    int legendTop_ = 0;
    int legendRight_ = 100;
    int legendBottom_ = 10;
    int fontHeight_ = 10;
    int legendPlacement_ = 0x20002;
    int marginLeft_ = 0;
    int marginRight_ = 0;
    int marginTop_ = 0;
    int marginBottom_ = 0;
    std::array<COLORREF, kGraphColourCount> colours_;
    std::array<QPen, 5> pens_;  // colours 2-6
    QFont font_;

    // Background, grid, labels, legend and curves change only with the data or the set-up;
    // a position report only moves the cursor, drawn over this picture.
    QImage body_;
    BodyKey bodyKey_;
    bool bodyValid_ = false;
};
