#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

#include "controls/clip_mark.h"
#include "controls/slider_track.h"
#include "skin/skin_values.h"

// The horizontal picture slider of the skinned windows: a channel, an optional "active"
// channel for the part before the thumb, and a thumb; in range mode two thumbs mark a span.
// Positions reach the parent as WM_SLIDER_MOVING while dragging and WM_SLIDER_MOVED at the
// release, posted with the slider's id and the position.
class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapSlider(QWidget* parent = nullptr);
    ~CBitmapSlider() override;

    // An empty path removes the pictures (true). False when a picture cannot be loaded; a
    // failing active picture takes the channel with it.
    bool SetChannelPictures(const QString& path, const QString& activePath, bool transparent,
                            SkinColour transparentColour = kSkinMagenta);
    bool SetThumbPicture(const QString& path, bool transparent,
                         SkinColour transparentColour = kSkinMagenta);
    void SetMargins(int left, int top, int right, int bottom);
    void SetRangeMax(int value, bool redraw = false);
    void SetRangeMin(int value, bool redraw = false);
    void SetRange(int minimum, int maximum, bool redraw = false);
    void SetPos(int value);
    void SetSecondPos(int value);
    void SetFocusRectangle(bool on, bool redraw = false);
    void SetRangeMode(bool on) { track_.SetRangeMode(on); }

    int GetPos() const { return track_.Pos(); }
    int GetSecondPos() const { return track_.SecondPos(); }
    int GetRangeMin() const { return track_.Min(); }
    int GetRangeMax() const { return track_.Max(); }
    bool RangeMode() const { return track_.RangeMode(); }
    bool ChannelLoaded() const { return channelLoaded_; }
    bool ThumbLoaded() const { return thumbLoaded_; }
    bool HasActiveChannel() const { return hasActive_; }
    const SliderTrack& Track() const { return track_; }
    QSize ThumbSize() const { return QSize(track_.ThumbWidth(), thumbHeight_); }
    // Where the (first) thumb is drawn now.
    QRect ThumbRect() const;

    // The in and out marks of a clip that lie on this slider's range, drawn over the channel
    // and under the thumb; a mark outside the range, or any while the range is empty, is not
    // drawn.
    struct Mark {
        int pos = 0;
        ClipMarkKind kind = ClipMarkKind::kIn;
        bool operator==(const Mark&) const = default;
    };
    void SetMarks(std::vector<Mark> marks);
    const std::vector<Mark>& Marks() const { return marks_; }
    CClipMarkLook& MarkLook() { return markLook_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Post(const SliderTrack::Messages& messages);
    void DrawPart(class QPainter& painter, const QImage& picture, int from, int to) const;
    QRect ThumbRectAt(int value) const;

    SliderTrack track_;
    int height_ = 0;
    int thumbHeight_ = 0;
    bool hasActive_ = false;
    bool channelTransparent_ = false;
    bool thumbTransparent_ = false;
    bool channelLoaded_ = false;
    bool thumbLoaded_ = false;
    bool focusRectangle_ = true;
    // Prepared once per picture: transparent pixels already cleared when drawn transparently.
    QImage channel_;
    QImage active_;
    QImage thumb_;
    std::vector<Mark> marks_;
    CClipMarkLook markLook_;
};
