#pragma once

#include <QDialog>
#include <QRegion>

#include "platform/win_types.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_values.h"

class CWindowMessage;

// A dialog with a background picture, a shape cut out of a picture and a rectangle by which
// the user drags it. Window messages (CWindowMessage) reach WindowProc, which derived windows
// override to answer their own messages.
class CBitmapDialog : public QDialog {
    Q_OBJECT
public:
    explicit CBitmapDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CBitmapDialog() override;

    // The window's initialisation, run once: by CreateIndirect for child windows, otherwise
    // just before the window is first shown. Derived windows override OnInitDialog and call
    // their base's first.
    bool InitDialog();
    bool IsInitialised() const { return initialised_; }

    // Client coordinates; an empty rectangle makes the window not draggable.
    void SetDragRect(int left, int top, int right, int bottom);
    const SkinRect& DragRect() const { return dragRect_; }

    const CSkinBitmap* Background() const { return background_.get(); }
    void SetBackground(SkinBitmapPtr background);
    // The window's shape; an empty region with `shaped` false removes the shape.
    void SetWindowRegion(const QRegion& region, bool shaped);
    // The shape of the background picture without its `transparent` colour, cut when the
    // window is first shown or its region is asked for: cutting a large picture is a good part
    // of building a window that shows only after another one (the main window, behind the
    // password window).
    void SetWindowShape(SkinColour transparent);
    bool IsShaped() const { return shaped_; }
    const QRegion& WindowRegion() const;

    void setVisible(bool visible) override;

protected:
    virtual bool OnInitDialog();
    // Every window message sent or posted to the window; the default answers 0 and closes the
    // window on WM_CLOSE.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Before WindowProc: true when the message was consumed (its result already set).
    virtual bool FilterMessage(CWindowMessage& message);
    // Starts the platform's move of the window; false where the platform has none, and the
    // window then follows the pointer itself until the button is released.
    virtual bool BeginSystemMove();

    // Paints the class colour and the background picture.
    virtual void PaintBackground(QPainter& painter);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool initialised_ = false;
    bool dragging_ = false;
    bool manualMove_ = false;
    QPoint manualMoveAnchor_;
    void CutPendingShape();

    QRegion region_;
    bool shaped_ = false;
    bool shapePending_ = false;
    SkinColour pendingTransparent_{};
    SkinBitmapPtr background_;
    SkinRect dragRect_;
};
