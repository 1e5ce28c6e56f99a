/*
 * Works out where the front and rear pictures go on a screen and turns stored numbers into layout
 * choices. A layout is first composed at camera size, by the export's ComputeFrameLayout where it
 * can be and by hand otherwise; the result is then scaled by one factor and centred on the screen.
 * The functions keep no state, so PlaceOnScreen has to be called again when the screen size, a
 * choice or the presence of a rear picture changes.
 */
#include "full_screen/screen_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// One camera's picture as the layouts are composed of: its aspect is what counts, since the
// composed picture is scaled to the screen.
constexpr PictureSize kCamera{1920, 1080};

// The inset's margins from the window's own place (its bottom right corner).
constexpr double kMarginX = 1.0 - kViewerInset.x - kViewerInset.width;
constexpr double kMarginY = 1.0 - kViewerInset.y - kViewerInset.height;
// Indexed by InsetSize's number, so the order of the factors has to match the enum.
constexpr double kSizeFactor[kInsetSizeCount] = {0.75, 1.0, 1.5};

// Maps composed coordinates to screen pixels: scale first, then add x and y, the offsets that
// centre the picture.
struct Fit {
    double scale = 0;
    int x = 0;
    int y = 0;
};

int Scaled(int value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}

// Rounds the edges and takes the size as their difference, so that neighbours neither gap nor
// overlap. At scale 0.5, spans 0 to 3 and 3 to 6 become 0 to 2 and 2 to 3; rounding each width by
// itself would give 2 and 2, one pixel too many.
PictureRect Place(const PictureRect& rect, const Fit& fit) {
    const int left = Scaled(rect.x, fit.scale);
    const int top = Scaled(rect.y, fit.scale);
    return {fit.x + left, fit.y + top, Scaled(rect.x + rect.width, fit.scale) - left,
            Scaled(rect.y + rect.height, fit.scale) - top};
}

// The layout's composed picture at the cameras' size.
FrameLayout Compose(ScreenLayout layout, InsetPlacement inset, bool* frontOnTop) {
    // The inset is stacked above the picture it sits in.
    *frontOnTop = layout != ScreenLayout::kFrontRearInset;
    if (const std::optional<ExportLayout> exported = ExportLayoutOf(layout)) {
        return ComputeFrameLayout(*exported, kCamera, kCamera, inset);
    }
    FrameLayout composed;
    if (layout == ScreenLayout::kRearFrontInset) {
        // Borrows the export's rear inset and swaps the two rectangles. This works because both
        // cameras are given the same size, so either picture fits either place.
        composed = ComputeFrameLayout(ExportLayout::kRearInset, kCamera, kCamera, inset);
        std::swap(composed.front, composed.rear);
    } else {  // front over rear
        // Two pictures of 1920 by 1080 stacked make 1920 by 2160.
        composed.output = {kCamera.width, 2 * kCamera.height};
        composed.front = PictureRect{0, 0, kCamera.width, kCamera.height};
        composed.rear = PictureRect{0, kCamera.height, kCamera.width, kCamera.height};
    }
    return composed;
}

}  // namespace

// The parameter is unsigned, so a negative number converted on the way in becomes a large one and
// takes the fallback too.
ScreenLayout ScreenLayoutFromNumber(unsigned number) {
    return number < kScreenLayoutCount ? static_cast<ScreenLayout>(number)
                                       : ScreenLayout::kFrontRearInset;
}

InsetCorner InsetCornerFromNumber(unsigned number) {
    return number < kInsetCornerCount ? static_cast<InsetCorner>(number)
                                      : InsetCorner::kBottomRight;
}

// The fallback is kMedium, whose number is 1, so 1 and 7 give the same size.
InsetSize InsetSizeFromNumber(unsigned number) {
    return number < kInsetSizeCount ? static_cast<InsetSize>(number) : InsetSize::kMedium;
}

// Steps through the layouts in the order of their numbers and wraps: after kRearOnly, (5 + 1) % 6
// gives 0, kFrontRearInset.
ScreenLayout NextScreenLayout(ScreenLayout layout) {
    return static_cast<ScreenLayout>((static_cast<int>(layout) + 1) % kScreenLayoutCount);
}

// The switch has no default, and the layouts without an export twin leave it for nullopt; Compose
// then builds them itself.
std::optional<ExportLayout> ExportLayoutOf(ScreenLayout layout) {
    switch (layout) {
        case ScreenLayout::kFrontRearInset:
            return ExportLayout::kRearInset;
        case ScreenLayout::kSideBySide:
            return ExportLayout::kSideBySide;
        case ScreenLayout::kFrontOnly:
            return ExportLayout::kFront;
        case ScreenLayout::kRearOnly:
            return ExportLayout::kRear;
        case ScreenLayout::kRearFrontInset:
        case ScreenLayout::kFrontOverRear:
            break;
    }
    return std::nullopt;
}

InsetPlacement PlaceInset(InsetCorner corner, InsetSize size) {
    const double factor = kSizeFactor[static_cast<int>(size)];
    InsetPlacement inset;
    inset.width = kViewerInset.width * factor;
    inset.height = kViewerInset.height * factor;
    const bool right = corner == InsetCorner::kBottomRight || corner == InsetCorner::kTopRight;
    const bool bottom = corner == InsetCorner::kBottomRight || corner == InsetCorner::kBottomLeft;
    // The edge next to the margin stays put and the inset grows away from it. At kMedium the sum 1
    // - (1 - x - width) - width comes back to kViewerInset.x.
    inset.x = right ? 1.0 - kMarginX - inset.width : kMarginX;
    inset.y = bottom ? 1.0 - kMarginY - inset.height : kMarginY;
    return inset;
}

ScreenPlacement PlaceOnScreen(PictureSize screen, ScreenLayout layout, InsetCorner corner,
                              InsetSize size, bool hasRear) {
    ScreenPlacement placement;
    if (screen.Empty()) {
        return placement;
    }
    // Replaced before composing, so that the stacking order and the overlay's place follow the
    // layout really shown.
    if (!hasRear) {
        layout = ScreenLayout::kFrontOnly;
    }
    const FrameLayout composed = Compose(layout, PlaceInset(corner, size), &placement.frontOnTop);
    if (composed.output.Empty()) {
        return placement;
    }
    Fit fit;
    // The smaller ratio makes both sides fit. Front over rear on 1920 by 1080 gives min(1, 0.5) =
    // 0.5, so the picture is 960 by 1080 at x 480, with the front at y 0 and the rear at y 540.
    fit.scale = std::min(static_cast<double>(screen.width) / composed.output.width,
                         static_cast<double>(screen.height) / composed.output.height);
    fit.x = (screen.width - Scaled(composed.output.width, fit.scale)) / 2;
    fit.y = (screen.height - Scaled(composed.output.height, fit.scale)) / 2;
    placement.picture = Place({0, 0, composed.output.width, composed.output.height}, fit);
    if (composed.front) {
        placement.front = Place(*composed.front, fit);
    }
    if (composed.rear) {
        placement.rear = Place(*composed.rear, fit);
    }
    // The overlay goes where the export draws it: on the large picture, the front one unless
    // the rear picture is the large one.
    const bool rearLarge =
        layout == ScreenLayout::kRearOnly || layout == ScreenLayout::kRearFrontInset;
    // Dereferenced without a test: a layout has to give its large camera a rectangle. A new layout
    // with a large rear picture must be added to rearLarge.
    placement.overlayArea = rearLarge ? *placement.rear : *placement.front;
    return placement;
}
