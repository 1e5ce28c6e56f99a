/*
 * Works out the size of the exported picture and the rectangle of each channel in it. The front
 * size is made even first, and the other sizes and places are derived from that, so sums and
 * differences of them stay even as well. A missing input picture leaves the result at its
 * defaults, with a 0 x 0 output for the caller to test.
 */
#include "export/frame_layout.h"

#include <algorithm>
#include <cmath>

namespace {

// The nearest even number, not below zero (a position) or not below 2 (a length).
int EvenOffset(double value) {
    // Halves, rounds and doubles: 321 becomes 322 and 320.9 becomes 320.
    return std::max(static_cast<int>(std::lround(value / 2.0)) * 2, 0);
}

int Even(double value) {
    return std::max(EvenOffset(value), 2);
}

PictureSize EvenSize(PictureSize size) {
    return {Even(size.width), Even(size.height)};
}

}  // namespace

FrameLayout ComputeFrameLayout(ExportLayout layout, PictureSize front, PictureSize rear,
                               InsetPlacement inset) {
    FrameLayout result;
    if (front.Empty() || (LayoutNeedsRear(layout) && rear.Empty())) {
        return result;
    }
    front = EvenSize(front);
    switch (layout) {
        case ExportLayout::kFront:
            result.output = front;
            result.front = PictureRect{0, 0, front.width, front.height};
            break;
        case ExportLayout::kRear:
            rear = EvenSize(rear);
            result.output = rear;
            result.rear = PictureRect{0, 0, rear.width, rear.height};
            break;
        case ExportLayout::kRearInset: {
            result.output = front;
            result.front = PictureRect{0, 0, front.width, front.height};
            // Size first, then place, because the place is limited by what the size leaves free;
            // the inset cannot reach past the front picture. In 1920 x 1080 the viewer's inset
            // becomes 554 x 312 at (1338, 740).
            const int width = std::min(Even(inset.width * front.width), front.width);
            const int height = std::min(Even(inset.height * front.height), front.height);
            const int x = std::min(EvenOffset(inset.x * front.width), front.width - width);
            const int y = std::min(EvenOffset(inset.y * front.height), front.height - height);
            result.rear = PictureRect{x, y, width, height};
            break;
        }
        case ExportLayout::kSideBySide: {
            // Keeps the rear picture's proportions: 1280 x 720 beside 1920 x 1080 is widened to
            // 1920, for an output of 3840 x 1080.
            const int rearWidth =
                Even(static_cast<double>(rear.width) * front.height / std::max(rear.height, 1));
            result.output = {front.width + rearWidth, front.height};
            result.front = PictureRect{0, 0, front.width, front.height};
            result.rear = PictureRect{front.width, 0, rearWidth, front.height};
            break;
        }
    }
    return result;
}
