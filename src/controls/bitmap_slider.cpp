/*
 * Shows a horizontal slider built from pictures and reports the user's drags to the parent widget.
 * The range, the positions, the margins and the drag state live in track_; the widget adds the
 * pictures, the painting and the events. A mouse handler passes the x coordinate to track_, sends
 * the messages it returns through Post and asks for a repaint. The setters change track_ without
 * calling Post, so a position set by the program is not reported from here. paintEvent reads
 * everything back from track_, which keeps the picture and the reported position in step.
 */
#include "controls/bitmap_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/picture_helpers.h"

namespace {

// The masking is done here at load time, so that painting merely copies pixels. Without
// `transparent` the colour plays no part and the picture is used as it is.
QImage Prepared(const CSkinBitmap& bitmap, bool transparent, SkinColour colour) {
    return transparent ? MaskedImage(bitmap, colour) : bitmap.Image();
}

}  // namespace

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

CBitmapSlider::~CBitmapSlider() = default;

// The two failures end differently: a channel that cannot be loaded leaves the slider as it was,
// while a failing active picture clears both, including pictures loaded earlier. On success the
// widget takes the size of the channel picture.
bool CBitmapSlider::SetChannelPictures(const QString& path, const QString& activePath,
                                       bool transparent, SkinColour transparentColour) {
    if (path.isEmpty()) {
        channel_ = QImage();
        active_ = QImage();
        hasActive_ = false;
        channelLoaded_ = false;
        return true;
    }
    SkinBitmapPtr channel = LoadBitmapFile(path);
    if (channel == nullptr) {
        return false;
    }
    QImage channelImage = Prepared(*channel, transparent, transparentColour);
    QImage activeImage;
    if (!activePath.isEmpty()) {
        SkinBitmapPtr active = LoadBitmapFile(activePath);
        if (active == nullptr) {
            channel_ = QImage();
            active_ = QImage();
            hasActive_ = false;
            channelLoaded_ = false;
            return false;
        }
        activeImage = Prepared(*active, transparent, transparentColour);
    }
    channel_ = channelImage;
    active_ = activeImage;
    // activeImage stays null when no active path was given, so loading a channel alone also drops
    // the active picture of the channel before it.
    hasActive_ = !active_.isNull();
    // Only the width changes here; the thumb width is handed back as it was. SetThumbPicture does
    // the reverse, so the two pictures can be loaded in either order.
    track_.SetGeometry(channel->Width(), track_.ThumbWidth());
    height_ = channel->Height();
    resize(channel->Width(), channel->Height());
    channelTransparent_ = transparent;
    channelLoaded_ = true;
    update();
    return true;
}

bool CBitmapSlider::SetThumbPicture(const QString& path, bool transparent,
                                    SkinColour transparentColour) {
    if (path.isEmpty()) {
        thumb_ = QImage();
        thumbLoaded_ = false;
        return true;
    }
    SkinBitmapPtr thumb = LoadBitmapFile(path);
    if (thumb == nullptr) {
        return false;
    }
    thumb_ = Prepared(*thumb, transparent, transparentColour);
    thumbHeight_ = thumb->Height();
    // Without a channel the widget's width at this moment becomes the length of the track, so the
    // widget needs its size before the thumb is set. A channel loaded later replaces that length
    // with its own.
    int width = channelLoaded_ ? track_.Width() : this->width();
    if (!channelLoaded_) {
        height_ = height();
    }
    track_.SetGeometry(width, thumb->Width());
    thumbTransparent_ = transparent;
    thumbLoaded_ = true;
    update();
    return true;
}

void CBitmapSlider::SetMargins(int left, int top, int right, int bottom) {
    track_.SetMargins(left, top, right, bottom);
}

void CBitmapSlider::SetRangeMax(int value, bool redraw) {
    track_.SetMax(value);
    if (redraw) {
        update();
    }
}

void CBitmapSlider::SetRangeMin(int value, bool redraw) {
    track_.SetMin(value);
    if (redraw) {
        update();
    }
}

// Just the second call passes `redraw` on, so both ends change under a single repaint request.
void CBitmapSlider::SetRange(int minimum, int maximum, bool redraw) {
    SetRangeMin(minimum, false);
    SetRangeMax(maximum, redraw);
}

void CBitmapSlider::SetPos(int value) {
    track_.SetPos(value);
    update();
}

void CBitmapSlider::SetSecondPos(int value) {
    track_.SetSecondPos(value);
    update();
}

// An unchanged list returns early, so an owner may hand over the same marks repeatedly without
// causing repaints. Marks outside the range are kept and skipped in paintEvent; they appear once
// the range reaches them.
void CBitmapSlider::SetMarks(std::vector<Mark> marks) {
    if (marks == marks_) {
        return;
    }
    marks_ = std::move(marks);
    update();
}

void CBitmapSlider::SetFocusRectangle(bool on, bool redraw) {
    focusRectangle_ = on;
    if (redraw) {
        update();
    }
}

// The thumb is centred on the pixel of its value: at pixel 50 a thumb 11 wide starts at 50 - 5 =
// 45 and covers columns 45 to 55.
QRect CBitmapSlider::ThumbRectAt(int value) const {
    return QRect(track_.PosToPixel(value) - track_.ThumbWidth() / 2, track_.TopMargin(),
                 track_.ThumbWidth(), thumbHeight_);
}

QRect CBitmapSlider::ThumbRect() const {
    return ThumbRectAt(track_.Pos());
}

// Sends the reports in the order track_ gave them. Without a parent there is nobody to receive
// them and they are dropped.
void CBitmapSlider::Post(const SliderTrack::Messages& messages) {
    QWidget* owner = parentWidget();
    if (owner == nullptr) {
        return;
    }
    for (const SliderTrack::Message& message : messages) {
        UINT number =
            message.report == SliderTrack::Report::kMoving ? WM_SLIDER_MOVING : WM_SLIDER_MOVED;
        PostMessage(owner, number, GetDlgCtrlID(this), message.position);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    Post(track_.Press(static_cast<int>(event->position().x())));
    update();
}

// Moves that do not belong to a drag are ignored. During a drag, an empty result means neither a
// message nor a repaint.
void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!track_.Dragging()) {
        return;
    }
    SliderTrack::Messages messages = track_.Drag(static_cast<int>(event->position().x()));
    if (!messages.empty()) {
        Post(messages);
        update();
    }
}

// Only the left button ends a drag; letting go of another button meanwhile leaves it running.
void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !track_.Dragging()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    Post(track_.Release());
    update();
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    // The slider keeps every key from its window (so Enter and Escape do not end a dialog)
    // but does nothing with them; Tab still moves the focus.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// paintEvent decides on the dotted rectangle by hasFocus(), so gaining and losing the focus both
// ask for a repaint.
void CBitmapSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Copies the columns from `from` up to but not including `to`, so neighbouring parts meet without
// gap or overlap. An empty or reversed span draws nothing.
void CBitmapSlider::DrawPart(QPainter& painter, const QImage& picture, int from, int to) const {
    if (to <= from) {
        return;
    }
    // Source columns equal destination columns, full height.
    QRect part(from, 0, to - from, picture.height());
    painter.drawImage(part.topLeft(), picture, part);
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With a masked channel the fill is left out, so what lies behind the widget shows through the
    // cleared pixels.
    if (!channelTransparent_) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    int width = track_.Width();
    if (channelLoaded_) {
        if (!hasActive_) {
            DrawPart(painter, channel_, 0, channel_.width());
        } else if (!track_.RangeMode()) {
            // The active picture ends at the middle of the thumb: with split 40 and width 100 it
            // fills columns 0 to 39 and the channel 40 to 99.
            int split = track_.PosToPixel(track_.Pos());
            DrawPart(painter, active_, 0, split);
            DrawPart(painter, channel_, split, width);
        } else {
            // In range mode the second position is the low end of the span and the first the high
            // end. With 20 and 70 on a width of 100, the channel fills 0 to 19, the active picture
            // 20 to 69 and the channel again 70 to 99.
            int low = track_.PosToPixel(track_.SecondPos());
            int high = track_.PosToPixel(track_.Pos());
            DrawPart(painter, channel_, 0, low);
            DrawPart(painter, active_, low, high);
            DrawPart(painter, channel_, high, width);
        }
    }
    if (track_.Max() != track_.Min()) {
        const QRect band(0, 0, width, channelLoaded_ ? height_ : height());
        for (const Mark& mark : marks_) {
            if (mark.pos >= track_.Min() && mark.pos <= track_.Max()) {
                markLook_.Draw(painter, track_.PosToPixel(mark.pos), band, mark.kind);
            }
        }
    }
    // With an empty range there is no place on the track for a thumb, so none is shown.
    if (thumbLoaded_ && track_.Max() != track_.Min()) {
        painter.drawImage(ThumbRectAt(track_.Pos()).topLeft(), thumb_);
        if (track_.RangeMode()) {
            // Drawn last, so the second thumb covers the first where they overlap.
            painter.drawImage(ThumbRectAt(track_.SecondPos()).topLeft(), thumb_);
        }
    }
    if (focusRectangle_ && hasFocus()) {
        QPen pen(palette().color(QPalette::WindowText));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        // An outline reaches one pixel past the width and height of its rectangle, so both are
        // reduced by one; otherwise the right and bottom lines would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
