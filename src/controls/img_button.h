#pragma once

#include <QRegion>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "controls/img_button_state_machine.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_values.h"

// The push and check button of the skinned windows. It draws nothing but the picture of its
// state, takes the shape of that picture (transparent pixels are cut out, and the pointer is
// tested against that shape) and the picture's size. Completed clicks reach the parent as
// BN_CLICKED commands; a check button has inverted its check state by then.
class CImgButton : public QWidget {
    Q_OBJECT
public:
    CImgButton(QWidget* parent, bool checkStyle);
    ~CImgButton() override;

    // Loads the picture of a state (0..3) and cuts the state's shape out of it. A picture that
    // cannot be loaded leaves the state without one (whatever it had before); false then.
    bool SetStateImage(int state, const QString& path, SkinColour transparent = kSkinMagenta);
    // Check buttons only: a push button ignores it and does not repaint.
    void SetCheck(bool checked);
    bool GetCheck() const { return machine_.Checked(); }
    bool CheckStyle() const { return machine_.CheckStyle(); }

    ImgButtonState CurrentState() const { return current_; }
    bool HasPicture(int state) const;
    // The shape of the picture shown now, in the button's coordinates.
    QRegion CurrentShape() const;
    // Whether a point of the button belongs to the picture shown now.
    bool HitTest(const QPoint& pos) const;
    const ImgButtonStateMachine& Machine() const { return machine_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The one place where the state is chosen and its shape and size are applied.
    void Refresh();
    void Click();
    // Shapes are cut when first needed (the button is shown or drawn, or a point is
    // tested), not when the skin is loaded: a window builds many buttons long before
    // it shows them (the main window behind the password window), and cutting a shape decodes
    // its picture.
    const QRegion& ShownShape() const;
    void ApplyShownShape();

    ImgButtonStateMachine machine_;
    ImgButtonState current_ = kImgButtonNormal;
    // The state whose picture is on the screen: a state without a picture leaves it there.
    int shown_ = -1;
    std::array<std::shared_ptr<const CSkinBitmap>, kImgButtonStateCount> pictures_;
    std::array<SkinColour, kImgButtonStateCount> transparent_{};
    // Each state's shape once cut; empty until then.
    mutable std::array<std::optional<QRegion>, kImgButtonStateCount> regions_;
    std::array<QRect, kImgButtonStateCount> rects_;
    // What is on the screen, kept apart from the state tables: it stays there when its state
    // loses its picture, until a state with a picture is drawn.
    std::shared_ptr<const CSkinBitmap> shownPicture_;
    SkinColour shownTransparent_ = kSkinMagenta;
    mutable std::optional<QRegion> shownShape_;
    QRect shownRect_;
    // Whether the widget's mask is the shape of the picture shown.
    bool maskApplied_ = false;
    bool refreshing_ = false;
};
