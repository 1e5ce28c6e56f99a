#pragma once

#include <optional>

#include "export/export_plan.h"

struct PictureSize {
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PictureRect&) const = default;
};

// Where the rear picture sits inside the front one, as fractions of the front picture's size.
struct InsetPlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The viewer's own place for the rear inset: its rear view (580, 321, 240 x 135) inside the
// front view (832 x 468) of the default skin.
inline constexpr InsetPlacement kViewerInset{580.0 / 832.0, 321.0 / 468.0, 240.0 / 832.0,
                                             135.0 / 468.0};

// The exported picture: its size and where each channel's picture goes in it (no rectangle:
// the channel is not shown).
struct FrameLayout {
    PictureSize output;
    std::optional<PictureRect> front;
    std::optional<PictureRect> rear;
};

// Sizes and places are even, as the 4:2:0 pictures of the encoder need. The front picture keeps
// its size; side by side, the rear picture is scaled to the front's height. A layout that
// needs the rear channel with an empty `rear` size gives an empty output.
FrameLayout ComputeFrameLayout(ExportLayout layout, PictureSize front, PictureSize rear,
                               InsetPlacement inset = kViewerInset);
