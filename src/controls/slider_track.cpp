#include "controls/slider_track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Truncation toward zero that stays defined for any double (an empty range divides by zero).
int TruncToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(std::trunc(value));
}

}  // namespace

void SliderTrack::SetPos(int value) {
    pos_ = value;
    if (pos_ > max_) {
        pos_ = max_;
    }
    int lower = rangeMode_ ? secondPos_ + kRangeGap : min_;
    if (pos_ < lower) {
        pos_ = lower;
    }
}

void SliderTrack::SetSecondPos(int value) {
    secondPos_ = value;
    if (secondPos_ < min_) {
        secondPos_ = min_;
    }
    int upper = rangeMode_ ? pos_ - kRangeGap : max_;
    if (secondPos_ > upper) {
        secondPos_ = upper;
    }
}

void SliderTrack::SetGeometry(int width, int thumbWidth) {
    width_ = width;
    thumbWidth_ = thumbWidth;
}

void SliderTrack::SetMargins(int left, int top, int right, int bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

int SliderTrack::PosToPixel(int value) const {
    double length = static_cast<double>(width_) - right_ - thumbWidth_ - left_;
    double span = static_cast<double>(max_) - min_;
    // An empty range gives no fraction, whatever the position: the thumb sits at the start of
    // the track. (The window's display reset leaves a range of 0..0 with the old position.)
    double offset =
        span == 0 ? 0.0 : std::trunc((static_cast<double>(value) - min_) / span * length);
    // Summed in floating point and kept to half the integer range: a position far outside the
    // range must not wrap the pixel, nor the thumb rectangle drawn around it.
    constexpr int kFarPixel = std::numeric_limits<int>::max() / 2;
    constexpr double kFar = kFarPixel;
    const int half = thumbWidth_ / 2;
    return TruncToInt(std::clamp(left_ + offset + half, -kFar, kFar));
}

int SliderTrack::PixelToPos(int x) const {
    double length = static_cast<double>(width_) - right_ - thumbWidth_ - left_;
    double span = static_cast<double>(max_) - min_;
    const int half = thumbWidth_ / 2;
    double along = static_cast<double>(x) - half - left_;
    double value = min_ + along / length * span;
    // A track of no length reports the lower bound rather than an undefined number.
    if (std::isnan(value) || std::isinf(value)) {
        return min_;
    }
    return TruncToInt(value);
}

SliderTrack::Messages SliderTrack::Press(int x) {
    dragging_ = true;
    int half = thumbWidth_ / 2;
    int first = PosToPixel(pos_);
    dragOffset_ = 0;
    if (!rangeMode_) {
        if (std::abs(x - first) <= half) {
            dragOffset_ = x - first;
        }
    } else {
        int second = PosToPixel(secondPos_);
        if (std::abs(x - first) <= half) {
            firstGrabbed_ = true;
            dragOffset_ = x - first;
        } else if (std::abs(x - second) <= half) {
            secondGrabbed_ = true;
            dragOffset_ = x - second;
        }
    }
    return DragStep(x);
}

SliderTrack::Messages SliderTrack::Drag(int x) {
    if (!dragging_) {
        return {};
    }
    return DragStep(x);
}

SliderTrack::Messages SliderTrack::DragStep(int x) {
    Messages out;
    int half = thumbWidth_ / 2;
    int p = x - dragOffset_;
    int lower = left_ + half;
    int upper = width_ - right_ - half;
    if (p < lower) {
        p = lower;
    }
    if (p > upper) {
        p = upper;
    }
    if (!rangeMode_) {
        if (p != PosToPixel(pos_)) {
            SetPos(PixelToPos(p));
            out.push_back({Report::kMoving, pos_});
        }
        return out;
    }
    if (secondGrabbed_ && p != PosToPixel(secondPos_)) {
        SetSecondPos(PixelToPos(p));
        out.push_back({Report::kMoving, secondPos_});
    }
    if (firstGrabbed_ && p != PosToPixel(pos_)) {
        SetPos(PixelToPos(p));
        out.push_back({Report::kMoving, pos_});
    }
    return out;
}

SliderTrack::Messages SliderTrack::Release() {
    Messages out;
    dragging_ = false;
    if (rangeMode_ && secondGrabbed_) {
        out.push_back({Report::kMoved, secondPos_});
    } else if (!rangeMode_ || firstGrabbed_) {
        out.push_back({Report::kMoved, pos_});
    }
    firstGrabbed_ = false;
    secondGrabbed_ = false;
    return out;
}
