// Where the cameras go on the screen in each layout: the composed picture as large as fits,
// 16:9 pictures kept, black around it, the inset where the window shows it or in the corner and
// size chosen, and the front alone for a recording without a rear camera.

#include "full_screen/screen_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable rectangles in failure messages.
void PrintTo(const PictureRect& rect, std::ostream* out) {
    *out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

namespace {

// One row of the placement table: the arguments for PlaceOnScreen, then the placement expected
// from them. Rectangles are x, y, width, height in screen pixels, with y growing downwards.
struct Case {
    const char* what;
    PictureSize screen;
    ScreenLayout layout;
    InsetCorner corner;
    InsetSize size;
    // False overrides the layout: the row that asks for kRearOnly without a rear camera still
    // expects the front picture over the whole screen.
    bool hasRear;
    // An empty optional means that this camera is not drawn at all, which differs from a rectangle
    // of zero size.
    std::optional<PictureRect> front;
    std::optional<PictureRect> rear;
    // Tells which picture covers the other where they overlap. It is false just in the rows with a
    // rear inset, since the inset would otherwise vanish behind the full-size front picture.
    bool frontOnTop;
    // In the inset rows this is the large picture, not the inset; in the two split layouts it is
    // the front camera's half alone.
    PictureRect overlay;
};

TEST(ScreenLayout, PlacesTheCamerasOfEachLayout) {
    // Side by side, two 16:9 pictures across 1920 are 960x540 each, so the top bar is (1080 - 540)
    // / 2 = 270. On 2560x1600 one picture is 1440 high, leaving 80 above and below. The medium
    // inset ends at 1338 + 554 = 1892 and 740 + 312 = 1052, which is 28 short of the right and
    // bottom edges.
    const Case cases[] = {
        {"front with the rear inset where the window has it",
         {1920, 1080},
         ScreenLayout::kFrontRearInset,
         InsetCorner::kBottomRight,
         InsetSize::kMedium,
         true,
         PictureRect{0, 0, 1920, 1080},
         PictureRect{1338, 740, 554, 312},
         false,
         PictureRect{0, 0, 1920, 1080}},
        {"rear with a small front inset top left, on a 4K screen",
         {3840, 2160},
         ScreenLayout::kRearFrontInset,
         InsetCorner::kTopLeft,
         InsetSize::kSmall,
         true,
         PictureRect{56, 56, 832, 468},
         PictureRect{0, 0, 3840, 2160},
         true,
         PictureRect{0, 0, 3840, 2160}},
        {"side by side: half the height, centred",
         {1920, 1080},
         ScreenLayout::kSideBySide,
         InsetCorner::kBottomRight,
         InsetSize::kMedium,
         true,
         PictureRect{0, 270, 960, 540},
         PictureRect{960, 270, 960, 540},
         true,
         PictureRect{0, 270, 960, 540}},
        {"front over rear: half the width, centred",
         {1920, 1080},
         ScreenLayout::kFrontOverRear,
         InsetCorner::kBottomRight,
         InsetSize::kMedium,
         true,
         PictureRect{480, 0, 960, 540},
         PictureRect{480, 540, 960, 540},
         true,
         PictureRect{480, 0, 960, 540}},
        {"front only on a 16:10 screen: bars above and below",
         {2560, 1600},
         ScreenLayout::kFrontOnly,
         InsetCorner::kBottomRight,
         InsetSize::kMedium,
         true,
         PictureRect{0, 80, 2560, 1440},
         std::nullopt,
         true,
         PictureRect{0, 80, 2560, 1440}},
        {"rear only",
         {1920, 1080},
         ScreenLayout::kRearOnly,
         InsetCorner::kBottomRight,
         InsetSize::kMedium,
         true,
         std::nullopt,
         PictureRect{0, 0, 1920, 1080},
         true,
         PictureRect{0, 0, 1920, 1080}},
        {"no rear camera: the front alone, whatever the layout",
         {1920, 1080},
         ScreenLayout::kRearOnly,
         InsetCorner::kBottomRight,
         InsetSize::kMedium,
         false,
         PictureRect{0, 0, 1920, 1080},
         std::nullopt,
         true,
         PictureRect{0, 0, 1920, 1080}},
        {"a large inset bottom left",
         {1920, 1080},
         ScreenLayout::kFrontRearInset,
         InsetCorner::kBottomLeft,
         InsetSize::kLarge,
         true,
         PictureRect{0, 0, 1920, 1080},
         PictureRect{28, 586, 830, 468},
         false,
         PictureRect{0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenPlacement placed =
            PlaceOnScreen(c.screen, c.layout, c.corner, c.size, c.hasRear);
        // Compares whole optionals, so a camera that is placed where none is expected fails just
        // as a wrong rectangle does.
        EXPECT_EQ(placed.front, c.front);
        EXPECT_EQ(placed.rear, c.rear);
        EXPECT_EQ(placed.frontOnTop, c.frontOnTop);
        EXPECT_EQ(placed.overlayArea, c.overlay);
    }
    // Nothing to place on no screen.
    EXPECT_FALSE(PlaceOnScreen({0, 0}, ScreenLayout::kFrontOnly, InsetCorner::kBottomRight,
                               InsetSize::kMedium, true)
                     .front);
}

TEST(ScreenLayout, CyclesThroughEveryLayoutAndReadsStoredNumbersSafely) {
    ScreenLayout layout = ScreenLayout::kFrontRearInset;
    // The enumerators must be numbered without gaps from zero: the first step expects 1, and the
    // last, where i equals the count, expects 0 and so closes the circle.
    for (int i = 1; i <= kScreenLayoutCount; ++i) {
        layout = NextScreenLayout(layout);
        EXPECT_EQ(static_cast<int>(layout), i % kScreenLayoutCount);
    }
    EXPECT_EQ(ScreenLayoutFromNumber(5), ScreenLayout::kRearOnly);
    // 5 is the last valid layout number; one past it falls back to the inset layout instead of
    // becoming an enumerator that does not exist.
    EXPECT_EQ(ScreenLayoutFromNumber(6), ScreenLayout::kFrontRearInset);
    // All bits set would be -1 as a signed int, so this also catches a range check that tests the
    // upper bound on a signed value.
    EXPECT_EQ(InsetCornerFromNumber(0xFFFFFFFFu), InsetCorner::kBottomRight);
    EXPECT_EQ(InsetSizeFromNumber(7), InsetSize::kMedium);
    // The export's layouts are the ones it writes the same picture for.
    EXPECT_EQ(ExportLayoutOf(ScreenLayout::kFrontRearInset), ExportLayout::kRearInset);
    // This layout has no counterpart in the export, so a caller has to expect an empty result.
    EXPECT_EQ(ExportLayoutOf(ScreenLayout::kFrontOverRear), std::nullopt);
}

}  // namespace
