#include "telemetry/gsensor_graph.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "displays_fixture.h"
#include "platform/message_numbers.h"
#include "telemetry/gsensor_graph_drawer.h"

namespace {

constexpr COLORREF kCursorRef = 0xFFFFB2;

// What the main window does once after the skin made the graph.
void ConfigureLikeMainWindow(CGSensorGraph& graph) {
    graph.options = (graph.options & ~0x40004) | 0x10000;
    graph.Layout(5);
    graph.SetColor(4, 0x00FF00);
    graph.SetColor(5, 0x0000FF);
    graph.SetColor(6, 0xFFFF00);
}

struct GraphWindow {
    std::unique_ptr<MessageLog> owner = std::make_unique<MessageLog>();
    CGSensorGraph* graph = nullptr;

    explicit GraphWindow(QSize size = QSize(600, 120)) {
        owner->resize(size.width() + 40, size.height() + 40);
        graph = new CGSensorGraph(owner.get());
        graph->MoveTo(QRect(QPoint(0, 0), size));
        owner->show();
    }
};

std::vector<GSensorSample> EvenSamples(int count, int stepMs, int32_t value = 0) {
    std::vector<GSensorSample> samples;
    samples.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples.push_back({value, value, value, i * stepMs});
    }
    return samples;
}

void Fill(CGSensorGraph& graph, const std::vector<GSensorSample>& samples) {
    for (const GSensorSample& sample : samples) {
        graph.AppendSample(sample);
    }
}

// How many pixels of a colour lie in a rectangle of the picture.
int CountColour(const QImage& image, const QRect& area, COLORREF colour) {
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixel(x, y) == RefToRgb(colour)) {
                ++count;
            }
        }
    }
    return count;
}

std::array<QPen, 5> SolidPens() {
    std::array<QPen, 5> pens;
    const QColor colours[5] = {Qt::darkGray, Qt::yellow, Qt::red, Qt::green, Qt::blue};
    for (size_t i = 0; i < pens.size(); ++i) {
        pens[i] = QPen(colours[i], 0);
    }
    return pens;
}

}  // namespace

TEST(GSensorGraphLayout, LegendAndPlotFollowOptionsPlacementAndMargins) {
    struct Case {
        int options;
        int placement;
        QMargins margins;
        QRect legend;  // left, top, right, bottom as edges; null: no legend
        QRect plot;
    };
    auto edges = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
    const Case cases[] = {
        // Defaults: a value column at the right, as high as the window.
        {0x40304, 0x20002, {}, edges(550, 0, 600, 120), edges(0, 0, 550, 120)},
        // The main window's set-up: no legend, the whole window plots.
        {0x10300, 0x20002, {}, QRect(), edges(0, 0, 600, 120)},
        {0x10300, 0x20002, {10, 5, 20, 15}, QRect(), edges(10, 5, 580, 105)},
        // Small legend at the top left: cut from both edges.
        {0x10404, 0x10001, {}, edges(0, 0, 100, 10), edges(100, 10, 600, 120)},
        // Neither column nor small: the layout argument is the size; centred does not cut.
        {0x10004, 0x40004, {}, edges(297, 115, 302, 120), edges(0, 0, 600, 115)},
        // A column of bare letters is 20 wide.
        {0x10204, 0x00001, {}, edges(0, 0, 20, 120), edges(20, 0, 600, 120)},
    };
    for (const Case& c : cases) {
        GraphWindow window;
        window.graph->options = c.options;
        window.graph->SetLegendPlacement(c.placement);
        window.graph->SetMargins(c.margins.left(), c.margins.top(), c.margins.right(),
                                 c.margins.bottom());
        window.graph->Layout(5);
        const GSensorGraphView view = window.graph->View();
        SCOPED_TRACE(testing::Message() << std::hex << c.options << " " << c.placement);
        if (!c.legend.isNull()) {
            EXPECT_EQ(edges(view.legendLeft, view.legendTop, view.legendRight, view.legendBottom),
                      c.legend);
        }
        EXPECT_EQ(edges(view.plotLeft, view.plotTop, view.plotRight, view.plotBottom), c.plot);
    }
}

TEST(GSensorGraphLayout, SingleEdgesMoveAloneAndScaleFollowsSizeChanges) {
    GraphWindow window;
    ConfigureLikeMainWindow(*window.graph);
    EXPECT_EQ(window.graph->options, 0x10300);
    window.graph->SetTimeRange(60000);
    EXPECT_DOUBLE_EQ(window.graph->PxPerMs(), 0.01);

    window.graph->SetMargins(7, 7, 7, 7);
    window.graph->Layout(0);
    GSensorGraphView view = window.graph->View();
    EXPECT_EQ(view.plotLeft, 7);
    EXPECT_EQ(view.plotRight, 600);
    EXPECT_EQ(view.plotTop, 0);
    window.graph->Layout(3);
    EXPECT_EQ(window.graph->View().plotBottom, 113);

    // A size change lays the graph out again; the curves keep to the new plot width.
    window.graph->SetMargins(0, 0, 0, 0);
    window.graph->MoveTo(QRect(0, 0, 300, 80));
    view = window.graph->View();
    EXPECT_EQ(view.plotRight, 300);
    EXPECT_EQ(view.plotBottom, 80);
    EXPECT_DOUBLE_EQ(window.graph->PxPerMs(), 0.005);

    // Without a duration there is no scale, and nothing divides by zero.
    window.graph->SetTimeRange(0);
    EXPECT_EQ(window.graph->PxPerMs(), 0.0);
}

TEST(GSensorGraphIndex, PositionsMapToTheSampleBeforeTheFirstLaterOne) {
    struct Case {
        std::vector<int32_t> times;
        uint32_t ms;
        unsigned expected;
    };
    const Case cases[] = {
        {{}, 500, 0},
        {{0, 100, 100, 300}, 0, 0},
        {{0, 100, 100, 300}, 99, 0},   // before the second sample
        {{0, 100, 100, 300}, 100, 2},  // equal times: the one before the first later
        {{0, 100, 100, 300}, 299, 2},
        {{0, 100, 100, 300}, 300, 3},
        {{0, 100, 100, 300}, 999999, 3},  // after the last
        {{50, 100}, 10, 0},               // before the first: still the first
        {{0, 500, 200, 900}, 300, 0},     // out of order: the first later one decides
        {{0, 500, 200, 900}, 600, 2},
        {{0, -1}, 100, 0},  // a negative time counts as a huge one
        {{0, 10, -5}, 20, 1},
    };
    for (const Case& c : cases) {
        CGSensorGraph graph;
        std::vector<GSensorSample> samples;
        for (int32_t t : c.times) {
            graph.AppendSample({1, 2, 3, t});
            samples.push_back({1, 2, 3, t});
        }
        SCOPED_TRACE(testing::Message() << "ms " << c.ms << " of " << c.times.size());
        EXPECT_EQ(graph.IndexAt(c.ms), c.expected);
        // The bisection for ordered times agrees with the plain walk.
        EXPECT_EQ(GSensorIndexAt(samples, c.ms, false), c.expected);
    }
}

TEST(GSensorGraphIndex, BisectionMatchesTheWalkOnLongOrderedLists) {
    std::mt19937 random(7);
    std::vector<GSensorSample> samples;
    int32_t t = 0;
    for (int i = 0; i < 5000; ++i) {
        t += static_cast<int32_t>(random() % 3) * 50;  // repeats included
        samples.push_back({0, 0, 0, t});
    }
    for (uint32_t ms = 0; ms < static_cast<uint32_t>(t) + 200; ms += 37) {
        ASSERT_EQ(GSensorIndexAt(samples, ms, true), GSensorIndexAt(samples, ms, false)) << ms;
    }
}

TEST(GSensorGraphDrawing, TimeLabelsAreWholeSecondsAndOnlyWithSamples) {
    GraphWindow window;
    ConfigureLikeMainWindow(*window.graph);
    window.graph->SetValueRange(230);
    window.graph->SetTimeRange(60000);
    const GSensorGraphView view = window.graph->View();
    const CGSensorGraphDrawer drawer(view);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(drawer.TimeLabel(i), QString::asprintf("%2d", 6 * i));
    }
    EXPECT_EQ(drawer.TimeLabelTop(), 0);

    // Grid in another colour than the labels, so the labels can be told apart.
    window.graph->SetColor(2, 0x808080);
    const QRect firstLabel(5, 0, 14, 10);
    QImage empty = Snapshot(*window.graph, QStringLiteral("gsensor_empty"));
    EXPECT_EQ(CountColour(empty, firstLabel, 0xFFFFFF), 0);
    // The cursor stands at the plot's left edge without samples.
    EXPECT_GT(CountColour(empty, QRect(0, 20, 1, 80), kCursorRef), 70);

    Fill(*window.graph, EvenSamples(61, 1000));
    window.graph->repaint();
    QImage labelled = Snapshot(*window.graph);
    EXPECT_GT(CountColour(labelled, firstLabel, 0xFFFFFF), 3);
    // At half the height, then at the bottom.
    window.graph->options = (window.graph->options & ~0xF0000) | 0x20000;
    EXPECT_EQ(CGSensorGraphDrawer(window.graph->View()).TimeLabelTop(), 60);
    window.graph->options = (window.graph->options & ~0xF0000) | 0x30000;
    EXPECT_EQ(CGSensorGraphDrawer(window.graph->View()).TimeLabelTop(), 110);
    // The options are a plain field: the next paint takes them without being told.
    window.graph->options &= ~0xF0000;
    window.graph->repaint();
    EXPECT_EQ(CountColour(Snapshot(*window.graph), firstLabel, 0xFFFFFF), 0);
}

TEST(GSensorGraphDrawing, CurvesSitOnTheirBasesAtTheValueScale) {
    GraphWindow window;
    ConfigureLikeMainWindow(*window.graph);
    window.graph->SetValueRange(230);
    window.graph->SetTimeRange(60000);
    // x stays at 0, y at +115 (the top edge), z at -57.
    for (int i = 0; i <= 60; ++i) {
        window.graph->AppendSample({0, 115, -57, i * 1000});
    }
    const GSensorGraphView view = window.graph->View();
    const CGSensorGraphDrawer drawer(view);
    EXPECT_EQ(drawer.Base(0), 60);
    EXPECT_EQ(drawer.Y(0, 60), 60);
    EXPECT_EQ(drawer.Y(115, 60), 0);
    EXPECT_EQ(drawer.Y(-57, 60), 89);  // trunc(60 + 57 * 120 / 230)
    EXPECT_EQ(drawer.X(30000), 300);

    QImage image(view.client, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        drawer.DrawBody(painter, window.graph->Samples(), window.graph->LabelFont(), SolidPens());
    }
    EXPECT_EQ(image.pixel(250, 60), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixel(250, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixel(250, 89), QColor(Qt::blue).rgb());
    EXPECT_EQ(image.pixel(250, 30), RefToRgb(0x141414));

    // The widget's own dotted pens in the main window's colours.
    const QImage shown = Snapshot(*window.graph, QStringLiteral("gsensor_flat"));
    EXPECT_GT(CountColour(shown, QRect(0, 60, 600, 1), 0x00FF00), 150);
    EXPECT_GT(CountColour(shown, QRect(0, 0, 600, 1), 0x0000FF), 150);
    EXPECT_GT(CountColour(shown, QRect(0, 89, 600, 1), 0xFFFF00), 150);
}

TEST(GSensorGraphDrawing, ThreeLanesWithZeroLabelsAndAValueLegend) {
    GraphWindow window(QSize(400, 120));
    window.graph->options =
        0x10000 | kGraphThreeLanes | kGraphLegend | kGraphLegendValues | kGraphLegendColumn;
    window.graph->SetMargins(0, 0, 20, 0);
    window.graph->Layout(5);
    window.graph->SetValueRange(230);
    window.graph->SetTimeRange(1000);
    window.graph->AppendSample({24, -96, 6, 0});
    window.graph->AppendSample({-50, 0, 115, 500});
    window.graph->AppendSample({0, 0, 0, 1000});
    const GSensorGraphView view = window.graph->View();
    // Column legend 50 wide at the right, the plot left of it less the margin.
    EXPECT_EQ(view.plotRight, 330);
    const CGSensorGraphDrawer drawer(view);
    EXPECT_EQ(drawer.Base(0), 20);
    EXPECT_EQ(drawer.Base(1), 60);
    EXPECT_EQ(drawer.Base(2), 100);
    EXPECT_DOUBLE_EQ(drawer.Scale(), 40.0 / 230.0);
    EXPECT_EQ(drawer.LegendText(window.graph->Samples(), 0), QStringLiteral("X   24"));
    EXPECT_EQ(drawer.LegendText(window.graph->Samples(), 1), QStringLiteral("Y  -96"));

    const QImage first = Snapshot(*window.graph, QStringLiteral("gsensor_lanes"));
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_GT(CountColour(first, QRect(333, drawer.Base(lane) - 6, 14, 12), 0xFFFFFF), 3)
            << lane;
    }
    const QRect legend(view.legendLeft, view.legendTop, 50, 120);
    EXPECT_GT(CountColour(first, legend, 0x0000FF), 3);  // first curve colour (red)

    // The legend's values follow the cursor.
    window.graph->SetCursor(600);
    EXPECT_EQ(window.graph->Cursor(), 1u);
    const QImage moved = Snapshot(*window.graph);
    EXPECT_NE(first.copy(legend), moved.copy(legend));
}

TEST(GSensorGraphDrawing, FoldedColumnsCoverTheSamePixelsAsEverySegment) {
    GraphWindow window(QSize(640, 160));
    ConfigureLikeMainWindow(*window.graph);
    window.graph->SetValueRange(230);
    const int duration = 60 * 60 * 1000;
    window.graph->SetTimeRange(duration);
    std::mt19937 random(11);
    std::vector<GSensorSample> samples;
    for (int i = 0; i < 36000; ++i) {
        int t = i * 100;
        if (i % 997 == 0 && i > 0) {
            t -= 25000;  // now and then a line out of order
        }
        if (i > 35900) {
            t = duration + (i - 35900) * 1000;  // and some past the end
        }
        auto value = [&](int spread) {
            return static_cast<int32_t>(random() % static_cast<unsigned>(2 * spread)) - spread;
        };
        // A drive: slow swings with some road noise.
        const double s = i * 100.0;
        samples.push_back({static_cast<int32_t>(90 * std::sin(s / 50000.0)) + value(12),
                           100 + static_cast<int32_t>(30 * std::sin(s / 13000.0)) + value(6),
                           static_cast<int32_t>(40 * std::sin(s / 7000.0)) + value(4), t});
    }
    Fill(*window.graph, samples);
    const GSensorGraphView view = window.graph->View();
    const CGSensorGraphDrawer drawer(view);
    const std::array<QPen, 5> pens = SolidPens();

    QImage folded(view.client, QImage::Format_RGB32);
    QImage everySegment(view.client, QImage::Format_RGB32);
    folded.fill(Qt::black);
    everySegment.fill(Qt::black);
    size_t foldedPoints = 0;
    {
        QPainter a(&folded);
        QPainter b(&everySegment);
        for (int curve = 0; curve < 3; ++curve) {
            a.setPen(pens[static_cast<size_t>(curve) + 2]);
            b.setPen(pens[static_cast<size_t>(curve) + 2]);
            for (const QLine& line : drawer.CurveLines(samples, curve)) {
                a.drawLine(line);
                ++foldedPoints;
            }
            const int base = drawer.Base(curve);
            auto value = [curve](const GSensorSample& s) {
                return curve == 0 ? s.x : (curve == 1 ? s.y : s.z);
            };
            for (size_t i = 0; i + 1 < samples.size(); ++i) {
                b.drawLine(static_cast<int>(drawer.X(static_cast<uint32_t>(samples[i].timeMs))),
                           static_cast<int>(drawer.Y(value(samples[i]), base)),
                           static_cast<int>(drawer.X(static_cast<uint32_t>(samples[i + 1].timeMs))),
                           static_cast<int>(drawer.Y(value(samples[i + 1]), base)));
            }
        }
    }
    int differing = 0;
    for (int y = 0; y < folded.height(); ++y) {
        for (int x = 0; x < folded.width(); ++x) {
            if (folded.pixel(x, y) != everySegment.pixel(x, y)) {
                if (differing < 10) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex
                                  << folded.pixel(x, y) << " vs " << everySegment.pixel(x, y);
                }
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // At most two lines per pixel column (and a few more where the times go back), instead of
    // one per pair of samples.
    EXPECT_LT(foldedPoints, 3u * 2u * 800u);
    Snapshot(*window.graph, QStringLiteral("gsensor_hour"));
}

// The curves of a picture with one line per pair of samples and curve, solid pens.
QImage EverySegmentPicture(const GSensorGraphView& view,
                           const std::vector<GSensorSample>& samples) {
    const CGSensorGraphDrawer drawer(view);
    const std::array<QPen, 5> pens = SolidPens();
    QImage image(view.client, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (int curve = 0; curve < 3; ++curve) {
        painter.setPen(pens[static_cast<size_t>(curve) + 2]);
        const int base = drawer.Base(curve);
        auto value = [curve](const GSensorSample& s) {
            return curve == 0 ? s.x : (curve == 1 ? s.y : s.z);
        };
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            painter.drawLine(
                static_cast<int>(drawer.X(static_cast<uint32_t>(samples[i].timeMs))),
                static_cast<int>(drawer.Y(value(samples[i]), base)),
                static_cast<int>(drawer.X(static_cast<uint32_t>(samples[i + 1].timeMs))),
                static_cast<int>(drawer.Y(value(samples[i + 1]), base)));
        }
    }
    return image;
}

// The same curves from the graph's own summary of its columns.
QImage SummaryPicture(const GSensorGraphView& view, const CGSensorColumnSummary& summary) {
    const std::array<QPen, 5> pens = SolidPens();
    const std::array<std::vector<QLine>, 3> curves =
        CGSensorGraphDrawer(view).AllCurveLines(summary);
    QImage image(view.client, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (size_t curve = 0; curve < 3; ++curve) {
        painter.setPen(pens[2 + curve]);
        painter.drawLines(curves[curve].data(), static_cast<int>(curves[curve].size()));
    }
    return image;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return differing;
}

// The graph paints from a summary of its pixel columns that grows with the samples of a read
// arriving batch by batch, and is made again when the columns move (a new size, a new
// duration). Whatever came in whichever order, the summary draws the same pixels as a line per
// pair of samples: every peak and dip of a column, and the joins between columns.
TEST(GSensorGraphDrawing, TheColumnSummaryOfAReadInBatchesDrawsWhatEverySegmentDraws) {
    GraphWindow window(QSize(640, 160));
    CGSensorGraph& graph = *window.graph;
    ConfigureLikeMainWindow(graph);
    graph.SetValueRange(230);
    const int duration = 20 * 60 * 1000;
    graph.SetTimeRange(duration);
    std::mt19937 random(5);
    auto spread = [&](int range) {
        return static_cast<int32_t>(random() % static_cast<unsigned>(2 * range)) - range;
    };
    std::vector<GSensorSample> samples;
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        Snapshot(graph);  // paints, as the owner's repaint after a batch does
        const GSensorGraphView view = graph.View();
        ASSERT_TRUE(graph.ColumnSummary().IsFor(samples.size(), view.plotLeft, view.pxPerMs));
        EXPECT_EQ(DifferingPixels(SummaryPicture(view, graph.ColumnSummary()),
                                  EverySegmentPicture(view, samples)),
                  0);
        // A run per column (and one more where the times go back), not one per sample; the
        // samples past a short duration reach as far again beyond the plot.
        EXPECT_LT(graph.ColumnSummary().Runs().size(),
                  2u * static_cast<size_t>(view.client.width()) + 10u);
    };
    int t = 0;
    for (int batch = 0; batch < 6; ++batch) {
        for (int i = 0; i < 4000; ++i) {
            t += 50;
            if (i == 1999) {
                t -= 90000;  // a line out of order
            }
            // Road noise with now and then a hard knock on one axis.
            const int32_t knock = (i % 1333 == 0) ? 400 * (batch % 2 == 0 ? 1 : -1) : 0;
            samples.push_back({spread(40) + knock, 100 + spread(15), spread(25) - knock, t});
            graph.AppendSample(samples.back());
        }
        if (batch == 2) {
            check("half read");
            graph.MoveTo(QRect(0, 0, 500, 140));  // the window changed its size meanwhile
        }
        if (batch == 4) {
            graph.SetTimeRange(duration / 2);  // a recording shorter than its samples reach
        }
    }
    check("all read");
    EXPECT_EQ(graph.ColumnSummary().SampleCount(), samples.size());

    // The next open starts from nothing.
    graph.Reset();
    graph.SetTimeRange(duration);
    samples = {{10, 100, -10, 0}, {-90, 100, 90, 40}, {20, 100, 0, 90000}};
    for (const GSensorSample& sample : samples) {
        graph.AppendSample(sample);
    }
    check("after a reset");
}

TEST(GSensorGraphDrawing, ExtremeTimesAndValuesAreCutToTheWindow) {
    GraphWindow window(QSize(200, 100));
    ConfigureLikeMainWindow(*window.graph);
    window.graph->SetValueRange(1);
    window.graph->SetTimeRange(1);  // 200 pixels per millisecond
    window.graph->AppendSample({0, 0, 0, 0});
    window.graph->AppendSample({0, INT32_MAX, INT32_MIN, -1});  // as unsigned: far right
    const GSensorGraphView view = window.graph->View();
    const CGSensorGraphDrawer drawer(view);
    const std::vector<QLine> x = drawer.CurveLines(window.graph->Samples(), 0);
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0].p1(), QPoint(0, 50));
    EXPECT_GE(x[0].x2(), 200);
    EXPECT_LE(x[0].x2(), 202);
    EXPECT_EQ(x[0].y2(), 50);
    for (int curve = 1; curve < 3; ++curve) {
        for (const QLine& line : drawer.CurveLines(window.graph->Samples(), curve)) {
            for (const QPoint& p : {line.p1(), line.p2()}) {
                EXPECT_LE(std::abs(p.x()), 10000);
                EXPECT_LE(std::abs(p.y()), 10000);
            }
        }
    }
    Snapshot(*window.graph);  // paints without trouble

    // Before the owner set a value range there is no scale, and no curve.
    window.graph->SetValueRange(0);
    EXPECT_TRUE(
        CGSensorGraphDrawer(window.graph->View()).CurveLines(window.graph->Samples(), 0).empty());
    Snapshot(*window.graph);
}

TEST(GSensorGraphCursor, FollowsThePositionAndStopsAtThePlotEdge) {
    GraphWindow window;
    ConfigureLikeMainWindow(*window.graph);
    window.graph->SetMargins(0, 0, 50, 0);
    window.graph->Layout(5);
    window.graph->SetValueRange(230);
    window.graph->SetTimeRange(55000);  // 0.01 px per ms over 550 pixels
    Fill(*window.graph, EvenSamples(56, 1000));
    window.graph->AppendSample({0, 0, 0, 90000});  // past the end

    window.graph->SetCursor(30500);
    EXPECT_EQ(window.graph->Cursor(), 30u);
    QImage image = Snapshot(*window.graph, QStringLiteral("gsensor_cursor"));
    EXPECT_EQ(image.pixel(300, 30), RefToRgb(kCursorRef));

    window.graph->SetCursor(12000);
    EXPECT_EQ(window.graph->Cursor(), 12u);
    image = Snapshot(*window.graph);
    EXPECT_EQ(image.pixel(120, 30), RefToRgb(kCursorRef));
    EXPECT_NE(image.pixel(300, 30), RefToRgb(kCursorRef));

    window.graph->SetCursor(100000);
    EXPECT_EQ(window.graph->Cursor(), 56u);
    image = Snapshot(*window.graph);
    EXPECT_EQ(image.pixel(550, 30), RefToRgb(kCursorRef));

    window.graph->Reset();
    EXPECT_EQ(window.graph->Cursor(), 0u);
    EXPECT_EQ(window.graph->SampleCount(), 0);
    EXPECT_EQ(window.graph->PxPerMs(), 0.0);
    window.graph->SetCursor(5000);  // nothing to point at
    EXPECT_EQ(window.graph->Cursor(), 0u);
}

TEST(GSensorGraphClick, AsksTheOwnerToSeekToTheSampleUnderTheMouse) {
    GraphWindow window;
    ConfigureLikeMainWindow(*window.graph);
    window.graph->SetMargins(0, 0, 100, 0);
    window.graph->Layout(5);
    window.graph->SetValueRange(230);
    window.graph->SetTimeRange(1000);  // 0.5 px per ms over 500 pixels
    std::vector<MessageLog::Entry>& posted = window.owner->entries;

    // No samples: nothing to seek to.
    QTest::mouseClick(window.graph, Qt::LeftButton, {}, QPoint(100, 50));
    ProcessPostedMessages();
    EXPECT_TRUE(posted.empty());

    Fill(*window.graph, EvenSamples(10, 100));                             // 0 ... 900
    QTest::mouseClick(window.graph, Qt::LeftButton, {}, QPoint(140, 50));  // 280 ms
    // Posted, not sent: it arrives when the loop runs.
    EXPECT_TRUE(posted.empty());
    ProcessPostedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_APP + 5);
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 200);
    EXPECT_EQ(window.graph->Cursor(), 2u);

    // Exactly on the last sample.
    QTest::mouseClick(window.graph, Qt::LeftButton, {}, QPoint(450, 50));
    ProcessPostedMessages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].lParam, 900);

    // Right of the plot, another button: nothing.
    QTest::mouseClick(window.graph, Qt::LeftButton, {}, QPoint(550, 50));
    QTest::mouseClick(window.graph, Qt::RightButton, {}, QPoint(100, 50));
    ProcessPostedMessages();
    EXPECT_EQ(posted.size(), 2u);

    // A last sample at the duration itself is not a place to seek to.
    window.graph->AppendSample({0, 0, 0, 1000});
    QTest::mouseClick(window.graph, Qt::LeftButton, {}, QPoint(500, 50));
    ProcessPostedMessages();
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(window.graph->Cursor(), 10u);
}

TEST(GSensorGraphColours, SlotsChangeWhatIsDrawnAndBadIndexesAreIgnored) {
    GraphWindow window;
    EXPECT_EQ(window.graph->Color(1), 0x141414u);
    EXPECT_EQ(window.graph->Color(3), kCursorRef);
    EXPECT_EQ(window.graph->Color(4), 0x0000FFu);
    ConfigureLikeMainWindow(*window.graph);
    EXPECT_EQ(window.graph->Color(4), 0x00FF00u);
    EXPECT_EQ(window.graph->Color(5), 0x0000FFu);
    EXPECT_EQ(window.graph->Color(6), 0xFFFF00u);

    window.graph->SetColor(1, 0x00FF00);
    window.graph->SetColor(3, 0x0000FF);
    window.graph->SetColor(7, 0x123456);
    window.graph->SetColor(-1, 0x123456);
    EXPECT_EQ(window.graph->Color(7), 0u);
    const QImage image = Snapshot(*window.graph);
    EXPECT_EQ(image.pixel(250, 30), RefToRgb(0x00FF00));
    EXPECT_EQ(image.pixel(0, 30), RefToRgb(0x0000FF));  // the cursor, in its new colour
}
