#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "full_screen/screen_layout.h"

class CFullScreen;
class CFullScreenBar;
class CScreenOverlay;
class CVrkPlayer;
class CVrkViewer;
class QShortcut;

// The window that fills a monitor with the playing recording: two viewers placed by the
// layout, which the player's frames are sent to while it shows (at their size, made by the
// graph as for the window's own viewers), the controls over the bottom while the pointer
// moves, and the overlay where it is on.
class CFullScreenView : public QWidget {
    Q_OBJECT
public:
    // The controls and the pointer hide after this long without a move.
    static constexpr int kControlsHideMs = 2000;

    explicit CFullScreenView(CFullScreen* owner);
    ~CFullScreenView() override;

    // Fills the monitor of `window` and takes the player's frames.
    void ShowOn(QWidget* window);
    // Gives the frames back to the player's viewers and hides.
    void Close();

    // Places the viewers (layout, recording with or without rear) and the overlay anew.
    void ApplyLayout();
    void SetOverlay(bool on);

    bool ControlsShown() const;
    CFullScreenBar* Bar() const { return bar_; }
    CVrkViewer* FrontViewer() const { return viewers_[0]; }
    CVrkViewer* RearViewer() const { return viewers_[1]; }
    CScreenOverlay* Overlay() const { return overlay_.get(); }
    const ScreenPlacement& Placement() const { return placement_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowControls();
    void HideControls();
    void Refresh();
    // The window's shortcuts, each a twin here: every player key works in full screen.
    void MirrorShortcuts(QWidget* window);
    void BindButtons();
    void FetchPictureAtSize();

    CFullScreen* owner_;
    std::array<CVrkViewer*, 2> viewers_{};
    CFullScreenBar* bar_ = nullptr;
    std::unique_ptr<CScreenOverlay> overlay_;
    QTimer hideTimer_;
    QTimer refresh_;  // position, times, timeline, overlay: at the telemetry's pace
    QList<QShortcut*> twins_;
    ScreenPlacement placement_;
    bool hasRear_ = false;
    QPointer<CVrkPlayer> takenFrom_;  // the player whose frames come here
};
