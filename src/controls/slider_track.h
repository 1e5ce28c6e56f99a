#pragma once

#include <vector>

// Positions, margins and the press-drag-release logic of a picture slider, free of any widget
// so that the pixel mapping and the reported positions can be checked exactly. The widget
// feeds it pointer x coordinates and posts whatever reports come back.
class SliderTrack {
public:
    enum class Report { kMoving, kMoved };
    struct Message {
        Report report;
        int position;
        bool operator==(const Message&) const = default;
    };
    using Messages = std::vector<Message>;

    // In range mode the first thumb never comes closer than this to the second one.
    static constexpr int kRangeGap = 1000;

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Pos() const { return pos_; }
    int SecondPos() const { return secondPos_; }
    bool RangeMode() const { return rangeMode_; }
    bool Dragging() const { return dragging_; }
    bool FirstGrabbed() const { return firstGrabbed_; }
    bool SecondGrabbed() const { return secondGrabbed_; }

    void SetRangeMode(bool on) { rangeMode_ = on; }
    void SetMin(int value) { min_ = value; }
    void SetMax(int value) { max_ = value; }
    void SetPos(int value);
    void SetSecondPos(int value);

    void SetGeometry(int width, int thumbWidth);
    void SetMargins(int left, int top, int right, int bottom);
    int Width() const { return width_; }
    int ThumbWidth() const { return thumbWidth_; }
    int LeftMargin() const { return left_; }
    int TopMargin() const { return top_; }
    int RightMargin() const { return right_; }
    int BottomMargin() const { return bottom_; }

    // x of the thumb centre for a position, and the position under a thumb centre.
    int PosToPixel(int value) const;
    int PixelToPos(int x) const;

    Messages Press(int x);
    Messages Drag(int x);
    Messages Release();

private:
    Messages DragStep(int x);

    int max_ = 100;
    int min_ = 0;
    int pos_ = 0;
    int secondPos_ = 0;
    bool rangeMode_ = false;
    bool secondGrabbed_ = false;
    bool firstGrabbed_ = false;
    bool dragging_ = false;
    int dragOffset_ = 0;
    int width_ = 0;
    int thumbWidth_ = 0;
    int left_ = 0;
    int top_ = 0;
    int right_ = 0;
    int bottom_ = 0;
};
