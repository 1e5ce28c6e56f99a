#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "full_screen/screen_layout.h"

class CTripTimeline;

// What a bar button shows: the skin's pictures where it has them (normal, under the pointer,
// pressed), else a drawing of the program's.
struct BarButtonLook {
    QImage normal;
    QImage hover;
    QImage click;
    std::function<void(QPainter&, const QRectF&, const QColor&)> draw;  // without pictures
};

// One button of the full-screen bar.
class CBarButton : public QAbstractButton {
    Q_OBJECT
public:
    CBarButton(BarButtonLook look, QSize size, QWidget* parent);
    void SetLook(BarButtonLook look);
    // Lit: the choice the button stands for is the one in force.
    void SetLit(bool lit);
    bool Lit() const { return lit_; }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarButtonLook look_;
    QSize size_;
    bool lit_ = false;
};

// The position of the playing recording, drawn by the program: a pressed or dragged point
// asks to go there.
class CBarSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBarSlider(QWidget* parent);
    void SetRange(int64_t durationMs);
    void SetPosition(int64_t positionMs);
    int64_t Position() const { return positionMs_; }
    int64_t Duration() const { return durationMs_; }
    // The thumb is held: the user drags it.
    bool Dragging() const { return dragging_; }

signals:
    void SeekRequested(int ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RequestAt(double x);
    bool dragging_ = false;

    int64_t durationMs_ = 0;
    int64_t positionMs_ = 0;
};

// The controls over the bottom of the full-screen picture: the trip timeline, the position
// with its times, the transport buttons and the choices of the view (layout, inset corner and
// size, overlay, back to the window). It shows; the view says what is in force.
class CFullScreenBar : public QWidget {
    Q_OBJECT
public:
    // The bar's buttons, by the name their skin pictures carry ("full_screen_<name>").
    enum Button {
        kStop,
        kPrevious,
        kBack10,
        kStepBack,
        kPlay,
        kStepForward,
        kForward10,
        kNext,
        kCorner,
        kSize,
        kOverlay,
        kLeave,
        kButtonCount
    };
    static const char* ButtonName(Button button);
    // The layout buttons' pictures are named "full_screen_layout<n>", n the layout's number.

    // `picture` gives a skin picture by name, a null image where the skin has none.
    CFullScreenBar(const std::function<QImage(const QString&)>& picture, QWidget* parent);

    CBarButton* ButtonOf(Button button) const { return buttons_[button]; }
    CBarButton* LayoutButton(ScreenLayout layout) const {
        return layouts_[static_cast<size_t>(layout)];
    }
    CBarSlider* Slider() const { return slider_; }
    CTripTimeline* Timeline() const { return timeline_; }

    // What is in force.
    void ShowPosition(int64_t positionMs, int64_t durationMs);
    void ShowPlaying(bool playing);
    void ShowChoices(ScreenLayout layout, bool overlay);
    // The bar's height for a screen of `height` lines.
    static int HeightFor(int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();

    std::function<QImage(const QString&)> picture_;
    std::array<CBarButton*, kButtonCount> buttons_{};
    std::array<CBarButton*, kScreenLayoutCount> layouts_{};
    CBarSlider* slider_ = nullptr;
    CTripTimeline* timeline_ = nullptr;
    QLabel* played_ = nullptr;
    QLabel* length_ = nullptr;
    bool playing_ = false;
};
