/*
 * Draws the clock, speed and G-trace boxes of a telemetry overlay with cairo and keeps their
 * pixels between frames. The constructor measures the widest texts and fixes where the boxes lie.
 * After that BoxesFor or ScreenBoxesFor turns a readout into one key per box, and a box is drawn
 * again only when its key changes. The drawing methods start from NewCanvas and end in ToPixels,
 * which fills either the blend form or the BGRA form, as the painter's Form says.
 */
#include "export/overlay_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kFace = "DejaVu Sans";
// Sizes in points of a 360-line picture; the painter scales them to the picture.
constexpr double kClockSize = 15;
constexpr double kSmallSize = 11;
constexpr double kSpeedSize = 32;
constexpr double kUnitSize = 13;
constexpr double kLabelSize = 10;
constexpr double kPad = 6;
constexpr double kMargin = 10;
constexpr double kTraceWidth = 150;
constexpr double kTraceHeight = 72;
constexpr double kTraceRangeG = 1.5;  // the plot spans -1.5 g .. +1.5 g
constexpr double kSmallestFont = 8;   // pixels; below this no text is legible

// Templates of the widest texts, so a box keeps its size while its digits change.
constexpr const char* kClockTemplate = "0000-00-00 00:00:00";
constexpr const char* kGpsTemplate = "GPS 0000-00-00 00:00:00 UTC";
constexpr const char* kSpeedTemplate = "888";
constexpr const char* kUnitTemplate = "km/h";
constexpr const char* kPositionTemplate = "000.00000\u00B0 N  000.00000\u00B0 E";

// Lets unique_ptr release the cairo objects on early returns too.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void SetFont(cairo_t* cr, double pixels, bool bold) {
    cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, pixels);
}

// The advance, not the inked width, so that text placed after this one keeps its normal spacing.
double TextWidth(cairo_t* cr, const char* text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    return extents.x_advance;
}

// A box's surface with its rounded, translucent background.
struct Canvas {
    Surface surface;
    // Declared after the surface and so destroyed before it.
    Context cr;
};

Canvas NewCanvas(const PictureRect& rect, double radius) {
    Canvas canvas;
    canvas.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect.width, rect.height));
    canvas.cr.reset(cairo_create(canvas.surface.get()));
    cairo_t* cr = canvas.cr.get();
    // The radius is held to half the shorter side, or the corner arcs would overlap in a small
    // box.
    const double w = rect.width, h = rect.height, r = std::min({radius, w / 2, h / 2});
    cairo_new_sub_path(cr);
    // The arcs run clockwise from the top right corner, and cairo joins them with the straight
    // sides. A new image surface is fully transparent, so the area outside the corners stays
    // clear.
    cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.08, 0.72);
    cairo_fill(cr);
    return canvas;
}

void DrawText(cairo_t* cr, double x, double baseline, const std::string& text) {
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
}

// The box's pixels in the form they are blended with, or shown on the screen, at its place in
// the picture.
template <typename Drawn>
Drawn ToPixels(Canvas& canvas, const PictureRect& rect, bool highDefinition, bool forScreen) {
    // Cairo may hold back drawing; it requires a flush before the pixels are read directly.
    cairo_surface_flush(canvas.surface.get());
    const unsigned char* pixels = cairo_image_surface_get_data(canvas.surface.get());
    Drawn drawn;
    // Cairo gives null data for a surface it could not create; the result is then an empty box.
    if (pixels == nullptr || rect.width <= 0 || rect.height <= 0) {
        return drawn;
    }
    const int stride = cairo_image_surface_get_stride(canvas.surface.get());
    if (!forScreen) {
        drawn.blend =
            MakeBlendBox(pixels, stride, rect.x, rect.y, rect.width, rect.height, highDefinition);
        return drawn;
    }
    OverlayBgraBox& box = drawn.bgra;
    box.x = rect.x;
    box.y = rect.y;
    box.width = rect.width;
    box.height = rect.height;
    // Four bytes a pixel with no padding. Cairo sets its own stride, so the rows are copied one at
    // a time.
    const auto row = static_cast<size_t>(rect.width) * 4;
    box.pixels.resize(row * static_cast<size_t>(rect.height));
    for (int y = 0; y < rect.height; ++y) {
        std::memcpy(box.pixels.data() + row * static_cast<size_t>(y),
                    pixels + static_cast<ptrdiff_t>(stride) * y, row);
    }
    return drawn;
}

// The size is fixed before the place, since the place depends on it: in a picture 640 wide, a box
// 200 wide at x = 500 moves to 440. The inner max calls keep each upper bound at or above the
// lower one, as std::clamp requires.
PictureRect Clamp(PictureRect rect, const PictureSize& output) {
    rect.width = std::clamp(rect.width, 2, std::max(output.width, 2));
    rect.height = std::clamp(rect.height, 2, std::max(output.height, 2));
    rect.x = std::clamp(rect.x, 0, std::max(output.width - rect.width, 0));
    rect.y = std::clamp(rect.y, 0, std::max(output.height - rect.height, 0));
    return rect;
}

}  // namespace

COverlayPainter::COverlayPainter(PictureSize output, PictureRect area, Form form)
    : output_(output), form_(form) {
    // Small pictures keep the smallest legible text, and the boxes grow with it.
    unit_ = std::max(std::max(area.height, 1) / 360.0, kSmallestFont / kLabelSize);
    // Pixels per point of the sizes above: an area 1080 lines high gives 3, and one below 288
    // lines stays at 8 / 10 = 0.8, where the label font is 8 pixels.
    const double u = unit_;
    // Text can be measured only through a context, so a one-pixel surface provides it; nothing is
    // drawn there.
    Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Context measure(cairo_create(scratch.get()));
    cairo_t* cr = measure.get();
    const double pad = kPad * u, margin = kMargin * u;

    // The fonts and sizes set for measuring must match those in DrawClock and DrawSpeed, or the
    // texts no longer fit their boxes.
    SetFont(cr, kClockSize * u, true);
    double clockWidth = TextWidth(cr, kClockTemplate);
    SetFont(cr, kSmallSize * u, false);
    clockWidth = std::max(clockWidth, TextWidth(cr, kGpsTemplate));
    const double positionWidth = TextWidth(cr, kPositionTemplate);
    // Two lines of text between the pads: at unit 1 the height is 12 + 18.75 + 14.3 = 45.05,
    // rounded up to 46.
    boxes_.clock =
        Clamp({area.x + static_cast<int>(margin), area.y + static_cast<int>(margin),
               static_cast<int>(std::ceil(clockWidth + 2 * pad)),
               static_cast<int>(std::ceil(2 * pad + (kClockSize * 1.25 + kSmallSize * 1.3) * u))},
              output_);

    SetFont(cr, kSpeedSize * u, true);
    const double digitsWidth = TextWidth(cr, kSpeedTemplate);
    SetFont(cr, kUnitSize * u, true);
    const double unitWidth = TextWidth(cr, kUnitTemplate);
    // The box has to hold the wider of its two lines: the digits with a gap of 4 points and the
    // unit, or the position below them.
    const double speedWidth = std::max(digitsWidth + 4 * u + unitWidth, positionWidth) + 2 * pad;
    const double speedHeight = 2 * pad + (kSpeedSize * 1.05 + kSmallSize * 1.4) * u;
    // Placed from the bottom of the area upwards, so the height is needed before y.
    boxes_.speed =
        Clamp({area.x + static_cast<int>(margin),
               area.y + area.height - static_cast<int>(margin + speedHeight),
               static_cast<int>(std::ceil(speedWidth)), static_cast<int>(std::ceil(speedHeight))},
              output_);
    // Taken from the clamped speed box, so the digits' rectangle moves with it when the box was
    // shifted into the picture.
    boxes_.speedDigits = {
        boxes_.speed.x + static_cast<int>(pad), boxes_.speed.y + static_cast<int>(pad),
        static_cast<int>(std::ceil(digitsWidth)), static_cast<int>(std::ceil(kSpeedSize * u))};

    // Worked out first because the box hangs from the right edge of the area, so its x depends on
    // its width.
    const int traceWidth = static_cast<int>(std::ceil(kTraceWidth * u));
    boxes_.trace = Clamp({area.x + area.width - static_cast<int>(margin) - traceWidth,
                          area.y + static_cast<int>(margin), traceWidth,
                          static_cast<int>(std::ceil(kTraceHeight * u))},
                         output_);
}

COverlayPainter::~COverlayPainter() = default;

// An empty key means that the box is not shown: its pixels are dropped and `draw` is not called.
// Returns whether the box changed, which includes its disappearing.
bool COverlayPainter::Refresh(Box& box, std::string key, DrawFunction draw,
                              const OverlayReadout& readout) {
    if (key == box.key) {
        return false;
    }
    box.key = std::move(key);
    box.pixels.reset();
    if (!box.key.empty()) {
        box.pixels = (this->*draw)(readout);
    }
    return true;
}

bool COverlayPainter::RefreshAll(const OverlayReadout& readout) {
    bool changed = false;
    // Both texts empty must give an empty key; a lone "|" would count as content and draw an empty
    // box. The separator also keeps the two texts apart in the key.
    const std::string clockKey = readout.clock.empty() && readout.gpsTime.empty()
                                     ? ""
                                     : readout.clock + "|" + readout.gpsTime;
    // The |= operator does not short-circuit, so the other boxes are still refreshed after one has
    // changed.
    changed |= Refresh(clock_, clockKey, &COverlayPainter::DrawClock, readout);
    // The unit is part of the key but does not decide whether the box shows, so a unit alone draws
    // nothing.
    const std::string speedKey = readout.speed.empty() && readout.position.empty()
                                     ? ""
                                     : readout.speed + "|" + readout.unit + "|" + readout.position;
    changed |= Refresh(speed_, speedKey, &COverlayPainter::DrawSpeed, readout);
    // The samples themselves are not compared. Whoever fills the readout must change traceKey
    // along with them, or the old curve stays.
    const std::string traceKey = readout.trace.empty() ? "" : std::to_string(readout.traceKey);
    changed |= Refresh(trace_, traceKey, &COverlayPainter::DrawTrace, readout);
    return changed;
}

// The pointers lead into the painter's own boxes: they must not outlive it, and a later call with
// another readout can make them stale. The list is rebuilt only after a change, in the order
// clock, speed, trace. It offers the blend form, which a painter made with Form::kBgra leaves
// empty.
const std::vector<const OverlayBlendBox*>& COverlayPainter::BoxesFor(
    const OverlayReadout& readout) {
    if (RefreshAll(readout)) {
        shown_.clear();
        for (const Box* box : {&clock_, &speed_, &trace_}) {
            if (box->pixels) {
                shown_.push_back(&box->pixels->blend);
            }
        }
    }
    return shown_;
}

// The counterpart of BoxesFor for Form::kBgra, with the same lifetime of the pointers. `changed`
// must not be null. Both methods use the same keys, so a change consumed by one is not reported by
// the other; use one painter through one of them.
const std::vector<const OverlayBgraBox*>& COverlayPainter::ScreenBoxesFor(
    const OverlayReadout& readout, bool* changed) {
    *changed = RefreshAll(readout);
    if (*changed) {
        shownOnScreen_.clear();
        for (const Box* box : {&clock_, &speed_, &trace_}) {
            if (box->pixels) {
                shownOnScreen_.push_back(&box->pixels->bgra);
            }
        }
    }
    return shownOnScreen_;
}

COverlayPainter::Drawn COverlayPainter::DrawClock(const OverlayReadout& readout) const {
    const double u = unit_, pad = kPad * u;
    Canvas canvas = NewCanvas(boxes_.clock, 5 * u);
    cairo_t* cr = canvas.cr.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    SetFont(cr, kClockSize * u, true);
    // The y given is the text's baseline, so the first line sits one font size below the pad: at
    // unit 1, 6 + 15 = 21, and the second at 6 + 18.75 + 11.55 = 36.3.
    DrawText(cr, pad, pad + kClockSize * u, readout.clock);
    SetFont(cr, kSmallSize * u, false);
    cairo_set_source_rgb(cr, 0.80, 0.86, 0.93);
    DrawText(cr, pad, pad + (kClockSize * 1.25 + kSmallSize * 1.05) * u, readout.gpsTime);
    // The height of the whole picture, not of the area, chooses the colour coefficients; ToPixels
    // ignores it for the screen form.
    return ToPixels<Drawn>(canvas, boxes_.clock, output_.height >= 720, form_ == Form::kBgra);
}

COverlayPainter::Drawn COverlayPainter::DrawSpeed(const OverlayReadout& readout) const {
    const double u = unit_, pad = kPad * u;
    Canvas canvas = NewCanvas(boxes_.speed, 5 * u);
    cairo_t* cr = canvas.cr.get();
    const double baseline = pad + kSpeedSize * 0.9 * u;
    SetFont(cr, kSpeedSize * u, true);
    // Measured again with the font of the constructor, so the number and the unit line up with the
    // width reserved there.
    const double digitsWidth = TextWidth(cr, kSpeedTemplate);
    // Right-aligned under the widest number, so the unit stays where it is.
    const std::string speed = readout.speed.empty() ? "--" : readout.speed;
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A shorter number starts further right by the difference in width, so "8" ends where "888"
    // would. "--" stands in when there is a position but no speed.
    DrawText(cr, pad + digitsWidth - TextWidth(cr, speed.c_str()), baseline, speed);
    SetFont(cr, kUnitSize * u, true);
    cairo_set_source_rgb(cr, 0.18, 0.55, 1.0);
    DrawText(cr, pad + digitsWidth + 4 * u, baseline, readout.unit);
    SetFont(cr, kSmallSize * u, false);
    cairo_set_source_rgb(cr, 0.80, 0.86, 0.93);
    DrawText(cr, pad, pad + (kSpeedSize * 1.05 + kSmallSize * 1.1) * u, readout.position);
    return ToPixels<Drawn>(canvas, boxes_.speed, output_.height >= 720, form_ == Form::kBgra);
}

COverlayPainter::Drawn COverlayPainter::DrawTrace(const OverlayReadout& readout) const {
    const double u = unit_, pad = kPad * u;
    Canvas canvas = NewCanvas(boxes_.trace, 5 * u);
    cairo_t* cr = canvas.cr.get();
    // RefreshAll gives an empty trace an empty key, so this method is not called without samples
    // and back() is valid. The last sample is taken as the newest.
    const GTracePoint& now = readout.trace.back();

    char label[64];
    // The forced sign keeps the label from shifting when a value changes between plus and minus.
    std::snprintf(label, sizeof label, "G  X %+.2f  Z %+.2f", now.longitudinal, now.lateral);
    SetFont(cr, kLabelSize * u, true);
    cairo_set_source_rgb(cr, 0.80, 0.86, 0.93);
    DrawText(cr, pad, pad + kLabelSize * 0.85 * u, label);

    const double left = pad, right = boxes_.trace.width - pad;
    // The plot begins below the label, and its middle is 0 g.
    const double top = pad + kLabelSize * 1.3 * u, bottom = boxes_.trace.height - pad;
    const double middle = (top + bottom) / 2, half = (bottom - top) / 2;
    // The zero line, and faint lines at +1 g and -1 g.
    cairo_set_line_width(cr, std::max(1.0, u));
    for (const double g : {0.0, 1.0, -1.0}) {
        cairo_set_source_rgba(cr, 1, 1, 1, g == 0.0 ? 0.45 : 0.18);
        // Up is positive: +1 g lies 1 / 1.5, or two thirds, of the way from the middle to the top.
        const double level = middle - half * g / kTraceRangeG;
        cairo_move_to(cr, left, level);
        cairo_line_to(cr, right, level);
        cairo_stroke(cr);
    }

    // The newest sample at the right edge: the drawing then holds until the next sample.
    auto x = [&](const GTracePoint& p) {
        // Age is counted from the newest sample, not from the present: an age of 0 lands on the
        // right edge and one of kTraceSpanMs on the left.
        const double age = static_cast<double>(p.ageMs - now.ageMs);
        return right - (right - left) * age / ClipTelemetry::kTraceSpanMs;
    };
    // Values beyond the plot are held at its edge: 2 g gives 1.33, cut to 1, and is drawn at the
    // top.
    auto y = [&](float g) { return middle - half * std::clamp(g / kTraceRangeG, -1.0, 1.0); };
    // A damaged recording may hold far more samples in the span than the box has pixel
    // columns, and stroking each would cost seconds a frame. Of the samples in one column only
    // the first, the lowest, the highest and the last are drawn, in their order: the curve
    // looks the same, peaks included, and a column of up to four samples keeps them all.
    auto curve = [&](float GTracePoint::*value, double r, double g, double b) {
        cairo_set_source_rgb(cr, r, g, b);
        cairo_set_line_width(cr, std::max(1.5, 2.2 * u));
        const std::vector<GTracePoint>& trace = readout.trace;
        bool first = true;
        auto draw = [&](size_t i) {
            const double px = x(trace[i]), py = y(trace[i].*value);
            // The first point only moves the pen; the later ones extend a single path, stroked
            // once at the end.
            first ? cairo_move_to(cr, px, py) : cairo_line_to(cr, px, py);
            first = false;
        };
        size_t begin = 0;
        while (begin < trace.size()) {
            // Grouping compares neighbours only, so it relies on the samples being in time order.
            const double column = std::floor(x(trace[begin]));
            size_t end = begin + 1, low = begin, high = begin;
            for (; end < trace.size() && std::floor(x(trace[end])) == column; ++end) {
                // Strict comparisons keep the earliest sample when several share the lowest or
                // highest value.
                low = trace[end].*value < trace[low].*value ? end : low;
                high = trace[end].*value > trace[high].*value ? end : high;
            }
            // The four indices never decrease, so comparing each with the one before is enough to
            // skip repeats. With begin 10, low 14, high 12 and end 16 the points drawn are 10, 12,
            // 14 and 15; a column of one sample is drawn once.
            size_t kept[] = {begin, std::min(low, high), std::max(low, high), end - 1};
            for (size_t k = 0; k < std::size(kept); ++k) {
                if (k == 0 || kept[k] != kept[k - 1]) {
                    draw(kept[k]);
                }
            }
            begin = end;
        }
        // Stroking also clears the path, so the next curve starts afresh.
        cairo_stroke(cr);
    };
    curve(&GTracePoint::longitudinal, 0.18, 0.55, 1.0);
    // Drawn second, so the lateral curve lies on top where the two cross.
    curve(&GTracePoint::lateral, 1.0, 0.63, 0.19);
    return ToPixels<Drawn>(canvas, boxes_.trace, output_.height >= 720, form_ == Form::kBgra);
}
