#pragma once

#include <optional>

#include "export/frame_layout.h"

// How the cameras fill the screen in full screen. The first four are the export's layouts
// (front with the rear inset, side by side, front only, rear only) placed as an export of
// that layout composes its picture; the others put the cameras the other way round.
enum class ScreenLayout {
    kFrontRearInset = 0,  // the front picture with the rear one small inside it
    kRearFrontInset = 1,  // the rear picture with the front one small inside it
    kSideBySide = 2,      // front on the left, rear on the right
    kFrontOverRear = 3,   // front above, rear below
    kFrontOnly = 4,
    kRearOnly = 5,
};
inline constexpr int kScreenLayoutCount = 6;

// Which corner of the large picture holds the inset.
enum class InsetCorner { kBottomRight = 0, kBottomLeft = 1, kTopRight = 2, kTopLeft = 3 };
inline constexpr int kInsetCornerCount = 4;

// How large the inset is; kMedium is the size the window shows it at.
enum class InsetSize { kSmall = 0, kMedium = 1, kLarge = 2 };
inline constexpr int kInsetSizeCount = 3;

// A stored number as a choice; anything out of range is the first choice.
ScreenLayout ScreenLayoutFromNumber(unsigned number);
InsetCorner InsetCornerFromNumber(unsigned number);
InsetSize InsetSizeFromNumber(unsigned number);
ScreenLayout NextScreenLayout(ScreenLayout layout);

// Where the inset lies in the large picture, as fractions of its size: the window's own
// place (kViewerInset) at kMedium in the bottom right corner, with the same margins in the
// other corners, and three quarters or one and a half its size for kSmall and kLarge.
InsetPlacement PlaceInset(InsetCorner corner, InsetSize size);

// Where each camera's picture goes on a screen of `screen` pixels. The cameras' pictures keep
// 16:9; the composed picture is as large as fits and centred, black around it. No rectangle:
// that camera is not shown. A recording without a rear camera shows the front alone, whatever
// the layout.
struct ScreenPlacement {
    PictureRect picture;  // the composed picture on the screen
    std::optional<PictureRect> front;
    std::optional<PictureRect> rear;
    // The picture the overlay sits on, as an export of the layout draws it: the large one.
    PictureRect overlayArea;
    bool frontOnTop = true;  // the front picture is stacked above the rear one
};
ScreenPlacement PlaceOnScreen(PictureSize screen, ScreenLayout layout, InsetCorner corner,
                              InsetSize size, bool hasRear);

// The export layout whose picture this layout shows, where there is one.
std::optional<ExportLayout> ExportLayoutOf(ScreenLayout layout);
