#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "full_screen/screen_layout.h"

class CAppRegistry;
class CFullScreenView;
class CSkinDialog;
class CTripTimeline;
class CVrkPlayer;

// What the full-screen view needs of the window it shows the recording of, filled in by it.
struct FullScreenHost {
    // The window: the monitor it is on, the keys it answers, the skin of the bar's pictures,
    // and what comes back when full screen ends.
    CSkinDialog* window = nullptr;
    std::function<CVrkPlayer*()> player;
    std::function<CTripTimeline*()> timeline;  // null: the window has none
    std::function<int()> speedUnit;            // 0 km/h, 1 mph
    // The transport, as the window's buttons do it.
    std::function<void()> togglePlay;
    std::function<void()> stop;
    std::function<void()> previous;
    std::function<void()> next;
    std::function<void()> back10;
    std::function<void()> forward10;
    std::function<void()> stepBack;
    std::function<void()> stepForward;
    std::function<void(int)> seek;  // to ms of the playing recording
};

// The playing recording on the whole monitor of the window, and back. A double-click on the
// picture, F11 or the skin's "full_screen" button enter; Escape, F11, a double-click or the
// bar's button leave, and the window is as it was (its place, its stacking, its focus). The
// choices of the view (layout, the inset's corner and size, the overlay) are kept in the
// settings under FullScreen.
class CFullScreen : public QObject {
    Q_OBJECT
public:
    explicit CFullScreen(FullScreenHost host);
    ~CFullScreen() override;

    void BindSettings(CAppRegistry& settings);
    // After the window's player and skin: the button, F11 and the double-click on its picture.
    void Bind();

    void Toggle();
    void Enter();
    void Leave();
    bool IsShown() const;
    CFullScreenView* View() const { return view_.get(); }

    ScreenLayout Layout() const { return ScreenLayoutFromNumber(layout_); }
    void SetLayout(ScreenLayout layout);
    void NextLayout();
    InsetCorner Corner() const { return InsetCornerFromNumber(corner_); }
    void NextCorner();
    InsetSize Size() const { return InsetSizeFromNumber(size_); }
    void NextSize();
    bool OverlayOn() const { return overlay_ != 0; }
    void ToggleOverlay();

    const FullScreenHost& Host() const { return host_; }
    // A picture of the window's skin (an image item of its description), null where it has
    // none.
    QImage SkinPicture(const QString& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChoicesChanged();

    FullScreenHost host_;
    std::unique_ptr<CFullScreenView> view_;
    QPointer<QWidget> focus_;  // the window's focus when full screen began
    uint32_t layout_ = 0;
    uint32_t corner_ = 0;
    uint32_t size_ = 1;
    uint32_t overlay_ = 0;
};
