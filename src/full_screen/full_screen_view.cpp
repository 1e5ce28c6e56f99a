/*
 * Shows the player's one or two camera pictures over a whole screen, in a window of its own with
 * an overlay and a control bar. ShowOn lays the window out and then redirects the player's frames
 * to the viewers here; Close gives them back. The choices of layout, corner, size and overlay live
 * in the owner, and ApplyLayout reads them to place everything. While the view is open a timer
 * runs Refresh, which polls the player and feeds the overlay and the bar. Mouse activity brings up
 * the bar and restarts the timer that hides it.
 */
#include "full_screen/full_screen_view.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <algorithm>

#include "controls/trip_timeline.h"
#include "controls/vrk_viewer.h"
#include "full_screen/full_screen.h"
#include "full_screen/full_screen_bar.h"
#include "full_screen/screen_overlay.h"
#include "playback/channel_graph.h"
#include "playback/graph_core.h"
#include "playback/vrk_player.h"
#include "skin/skin_dialog.h"

namespace {

// The telemetry's own pace: ten lines a second.
constexpr int kRefreshMs = 100;
// A camera the layout leaves out keeps getting frames; made this small, they cost nothing.
const QSize kUnshownViewer(16, 9);

PictureSize SizeOf(const QWidget* widget) {
    return {widget->width(), widget->height()};
}

QRect RectOf(const PictureRect& rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

}  // namespace

CFullScreenView::CFullScreenView(CFullScreen* owner)
    : QWidget(owner->Host().window, Qt::Window | Qt::FramelessWindowHint), owner_(owner) {
    // A window of its own, but the window's: the window manager keeps it above the window and
    // gives it the keyboard, as it would a dialog of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the bar would not appear for
    // a plain move of the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (const CSkinDialog* window = owner->Host().window) {
        setWindowTitle(window->windowTitle());
        setWindowIcon(window->windowIcon());
    }
    // By reference, since the loop fills the array itself. Index 0 is the front camera and 1 the
    // rear, here and wherever the viewers are used.
    for (CVrkViewer*& viewer : viewers_) {
        viewer = new CVrkViewer(this);
        viewer->setMouseTracking(true);
        // A viewer covers the view and gets the mouse events in its place; the filter lets the
        // view see them too.
        viewer->installEventFilter(this);
        viewer->resize(kUnshownViewer);
        viewer->hide();
    }
    overlay_ = std::make_unique<CScreenOverlay>(this);
    for (COverlayBox* box : overlay_->Boxes()) {
        box->setMouseTracking(true);
    }
    // The bar keeps this function and calls it again when play changes to pause, so the owner has
    // to outlive the bar.
    bar_ =
        new CFullScreenBar([owner](const QString& name) { return owner->SkinPicture(name); }, this);
    bar_->setMouseTracking(true);
    bar_->installEventFilter(this);
    // Runs after the bar has built its children. A widget added to it later would need the same
    // two calls, or moving over it would not keep the bar shown.
    for (QWidget* child : bar_->findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
    bar_->hide();
    BindButtons();

    // Fires once per start; starting it again while it runs begins the countdown anew.
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(kControlsHideMs);
    connect(&hideTimer_, &QTimer::timeout, this, &CFullScreenView::HideControls);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &CFullScreenView::Refresh);

    // Its own keys; every other key is the window's (MirrorShortcuts).
    struct Key {
        QKeySequence sequence;
        std::function<void()> action;
    };
    const Key keys[] = {
        {QKeySequence(Qt::Key_Escape), [owner] { owner->Leave(); }},
        {QKeySequence(Qt::Key_F11), [owner] { owner->Leave(); }},
        {QKeySequence(Qt::Key_L), [owner] { owner->NextLayout(); }},
        {QKeySequence(Qt::Key_T), [owner] { owner->ToggleOverlay(); }},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        // Holding a key down must not run through the layouts or flicker the overlay.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, key.action);
    }
}

CFullScreenView::~CFullScreenView() {
    // The frames must go back while the viewers still exist; QWidget deletes them after this body
    // has run.
    Close();
}

// Connects the bar to the host's functions and to the owner. The transport functions are copied at
// this moment, so the host must have them filled in before the view is built; seek and timeline
// are looked up at each use.
void CFullScreenView::BindButtons() {
    const FullScreenHost& host = owner_->Host();
    auto on = [this](CFullScreenBar::Button button, const std::function<void()>& action) {
        connect(bar_->ButtonOf(button), &QAbstractButton::clicked, this, [action] {
            // The host may leave a function empty. Calling an empty std::function throws, so such
            // a button does nothing.
            if (action) {
                action();
            }
        });
    };
    on(CFullScreenBar::kStop, host.stop);
    on(CFullScreenBar::kPrevious, host.previous);
    on(CFullScreenBar::kBack10, host.back10);
    on(CFullScreenBar::kStepBack, host.stepBack);
    on(CFullScreenBar::kPlay, host.togglePlay);
    on(CFullScreenBar::kStepForward, host.stepForward);
    on(CFullScreenBar::kForward10, host.forward10);
    on(CFullScreenBar::kNext, host.next);
    CFullScreen* owner = owner_;
    on(CFullScreenBar::kCorner, [owner] { owner->NextCorner(); });
    on(CFullScreenBar::kSize, [owner] { owner->NextSize(); });
    on(CFullScreenBar::kOverlay, [owner] { owner->ToggleOverlay(); });
    on(CFullScreenBar::kLeave, [owner] { owner->Leave(); });
    for (int i = 0; i < kScreenLayoutCount; ++i) {
        const auto layout = static_cast<ScreenLayout>(i);
        connect(bar_->LayoutButton(layout), &QAbstractButton::clicked, this,
                [owner, layout] { owner->SetLayout(layout); });
    }
    connect(bar_->Slider(), &CBarSlider::SeekRequested, this, [this](int ms) {
        if (owner_->Host().seek) {
            owner_->Host().seek(ms);
        }
    });
    // The window's timeline decides what a press on a trip does.
    connect(bar_->Timeline(), &CTripTimeline::SeekRequested, this, [this](int trip, qint64 ms) {
        // Emitted on the window's own timeline, so the receivers connected there act as if it had
        // been pressed itself. It is asked for on each press and may be null.
        if (CTripTimeline* timeline =
                owner_->Host().timeline ? owner_->Host().timeline() : nullptr) {
            emit timeline->SeekRequested(trip, ms);
        }
    });
}

// Gives this window a copy of each enabled shortcut of the other one, whose keys do not reach it
// while the view is the active window. Enabled is judged at this moment; ShowOn builds the set
// anew each time.
void CFullScreenView::MirrorShortcuts(QWidget* window) {
    // The old twins go before the view's own keys are gathered below. Left in place, they would
    // count as own keys and their originals would be passed over.
    qDeleteAll(twins_);
    twins_.clear();
    if (window == nullptr) {
        return;
    }
    // Only the window's own: those of its child windows (the export window) stay theirs. A
    // key this view answers itself (F11 leaves here) is not taken twice.
    QList<QKeySequence> own;
    for (const QShortcut* shortcut : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        own.append(shortcut->key());
    }
    for (QShortcut* original : window->findChildren<QShortcut*>()) {
        if (original->parent() != window || !original->isEnabled() ||
            own.contains(original->key())) {
            continue;
        }
        auto* twin = new QShortcut(original->key(), this);
        twin->setContext(Qt::WindowShortcut);
        twin->setAutoRepeat(original->autoRepeat());
        // Signal to signal: pressing the twin's key sets off whatever is connected to the
        // original. Qt drops the connection when either one is deleted.
        connect(twin, &QShortcut::activated, original, &QShortcut::activated);
        twins_.append(twin);
    }
}

// Opens the view on the screen the given window is on, or on the primary one without a window.
// Size and layout come first, so the viewers have their places when the frames start to arrive.
void CFullScreenView::ShowOn(QWidget* window) {
    QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    MirrorShortcuts(window);
    if (screen != nullptr) {
        setGeometry(screen->geometry());
        // The native window does not exist before the first show, so the screen is set here for a
        // later opening and again after showFullScreen for the first.
        if (QWindow* handle = windowHandle()) {
            handle->setScreen(screen);
        }
    }
    ApplyLayout();
    showFullScreen();
    if (screen != nullptr && windowHandle() != nullptr) {
        windowHandle()->setScreen(screen);
    }
    raise();
    activateWindow();
    setFocus();
    if (CVrkPlayer* player = owner_->Host().player ? owner_->Host().player() : nullptr) {
        player->RedirectFrames(viewers_[0], viewers_[1]);
        // Remembered so that Close returns the frames to this same player, and so that ApplyLayout
        // knows from now on that a paused picture must be fetched anew.
        takenFrom_ = player;
        FetchPictureAtSize();
    }
    refresh_.start();
    // Fills the overlay at once instead of after the first tick of the timer.
    Refresh();
    ShowControls();
}

// Undoes ShowOn. It may run again on a closed view, as it does from the destructor after an
// earlier Close: there is then no player left to hand back and no twin to delete.
void CFullScreenView::Close() {
    refresh_.stop();
    hideTimer_.stop();
    // The player it took the frames from, not the host's: a view closed as the window goes
    // must not ask the window, whose parts go before it.
    if (CVrkPlayer* player = takenFrom_.data()) {
        takenFrom_.clear();
        player->RedirectFrames(nullptr, nullptr);
        // A paused player sends no frame by itself, so a seek to where it stands brings the
        // picture back in the place the frames now go to.
        if (player->GetState() == CVrkPlayer::kPaused) {
            player->SeekTo(static_cast<int>(player->GetPosition()), false);
        }
    }
    // The frames shown last hold buffers of the graph's pool: they go with the view.
    for (CVrkViewer* viewer : viewers_) {
        viewer->ClearFrame();
    }
    qDeleteAll(twins_);
    twins_.clear();
    // HideControls may have left the pointer blank.
    unsetCursor();
    hide();
}

void CFullScreenView::FetchPictureAtSize() {
    // A paused recording makes no new frame on its own: one at the viewers' new size is
    // fetched by a seek to where it stands.
    CVrkPlayer* player = owner_->Host().player ? owner_->Host().player() : nullptr;
    if (player != nullptr && player->GetState() == CVrkPlayer::kPaused) {
        player->SeekTo(static_cast<int>(player->GetPosition()), false);
    }
}

// Places viewers, overlay and bar for the current size and the owner's choices. ShowOn,
// resizeEvent and Refresh call it, the last when a rear camera comes or goes.
void CFullScreenView::ApplyLayout() {
    CVrkPlayer* player = owner_->Host().player ? owner_->Host().player() : nullptr;
    // Refresh compares the player with this value and calls back here when they differ. Setting it
    // now is what ends that circle, since this function itself finishes with Refresh.
    hasRear_ = player != nullptr && player->GetChannelCount() > 1;
    placement_ =
        PlaceOnScreen(SizeOf(this), owner_->Layout(), owner_->Corner(), owner_->Size(), hasRear_);
    // In the order of viewers_, front then rear; an empty entry means the layout leaves that
    // camera out.
    const std::optional<PictureRect> rects[2] = {placement_.front, placement_.rear};
    for (size_t i = 0; i < viewers_.size(); ++i) {
        CVrkViewer* viewer = viewers_[i];
        if (rects[i]) {
            viewer->setGeometry(RectOf(*rects[i]));
            viewer->show();
        } else {
            viewer->hide();
            viewer->resize(kUnshownViewer);
        }
    }
    // The inset over the large picture, the overlay over both, the controls over everything.
    viewers_[placement_.frontOnTop ? 0 : 1]->raise();
    overlay_->Place(SizeOf(this), placement_.overlayArea);
    overlay_->SetShown(owner_->OverlayOn());
    overlay_->Raise();
    const int barHeight = CFullScreenBar::HeightFor(height());
    bar_->setGeometry(0, height() - barHeight, width(), barHeight);
    bar_->raise();
    bar_->ShowChoices(owner_->Layout(), owner_->OverlayOn());
    update();
    // Skipped on the call from ShowOn that comes before the frames are taken; ShowOn fetches the
    // picture itself afterwards.
    if (takenFrom_) {
        FetchPictureAtSize();
    }
    Refresh();
}

// Nothing moves when the overlay is switched, so no new layout is needed. Refresh gives it current
// values straight away, as a hidden overlay is not fed.
void CFullScreenView::SetOverlay(bool on) {
    overlay_->SetShown(on);
    bar_->ShowChoices(owner_->Layout(), on);
    Refresh();
}

bool CFullScreenView::ControlsShown() const {
    return bar_->isVisible();
}

void CFullScreenView::ShowControls() {
    unsetCursor();
    if (!bar_->isVisible()) {
        // Shown before Refresh, which skips a hidden bar; in the other order it would come up with
        // the values from when it was last seen.
        bar_->show();
        bar_->raise();
        Refresh();
    }
    // Restarted on each call, so the bar stays while the mouse keeps moving.
    hideTimer_.start();
}

void CFullScreenView::HideControls() {
    // Not while the position is dragged: the user is at work there.
    if (bar_->Slider()->Dragging()) {
        // The timer is single-shot: without a new start the bar would stay up after the drag if
        // the mouse then rested.
        hideTimer_.start();
        return;
    }
    bar_->hide();
    setCursor(Qt::BlankCursor);
}

// Carries the player's state to the overlay and the bar on each tick. Without a player everything
// stays as it is.
void CFullScreenView::Refresh() {
    CVrkPlayer* player = owner_->Host().player ? owner_->Host().player() : nullptr;
    if (player == nullptr) {
        return;
    }
    // In other states position and length are shown as 0 and the overlay gets an empty path.
    const bool opened =
        player->GetState() == CVrkPlayer::kPlaying || player->GetState() == CVrkPlayer::kPaused;
    const int64_t position = opened ? std::max<int64_t>(player->GetPosition(), 0) : 0;
    // The next recording of a trip opened: it may have a rear camera where the last had none.
    if ((player->GetChannelCount() > 1) != hasRear_ && opened) {
        // ApplyLayout ends with a Refresh of its own, which does the rest of the work, hence the
        // return.
        ApplyLayout();
        return;
    }
    if (overlay_->Shown()) {
        const CChannelGraph* graph = player->Graph(0);
        const CGraphCore* core = graph != nullptr ? graph->Core() : nullptr;
        overlay_->SetRecording(opened && core != nullptr ? core->Path() : std::string());
        overlay_->ShowAt(position, owner_->Host().speedUnit ? owner_->Host().speedUnit() : 0);
    }
    // The bar's part is skipped while it is hidden; ShowControls catches up when it appears.
    if (!bar_->isVisible()) {
        return;
    }
    bar_->ShowPosition(position, opened ? std::max<int64_t>(player->GetDuration(), 0) : 0);
    bar_->ShowPlaying(player->GetState() == CVrkPlayer::kPlaying);
    CTripTimeline* own = owner_->Host().timeline ? owner_->Host().timeline() : nullptr;
    CTripTimeline* shown = bar_->Timeline();
    // Without trips there is nothing to pick from, so the timeline goes and its row stays empty.
    if (own == nullptr || own->Model().trips.empty()) {
        shown->hide();
        return;
    }
    const TimelineModel& model = own->Model();
    const TimelineModel& mirrored = shown->Model();
    // Markers are totalled over the trips: two trips with 2 and 3 markers count as 5.
    size_t markers = 0, mirroredMarkers = 0;
    for (const TimelineTrip& trip : model.trips) {
        markers += trip.markers.size();
    }
    for (const TimelineTrip& trip : mirrored.trips) {
        mirroredMarkers += trip.markers.size();
    }
    // The number of trips, the current trip and the marker total stand in for a full comparison,
    // so model and pictures are copied when one of these differs and not ten times a second.
    if (model.trips.size() != mirrored.trips.size() || model.currentTrip != mirrored.currentTrip ||
        markers != mirroredMarkers) {
        shown->Drawer().SetPictures(own->Drawer().GetPictures());
        shown->SetModel(model);
    }
    // The cursor moves during play without changing those counts, so it is passed on at each
    // refresh, and the marks with it.
    shown->SetCursor(model.cursorMs);
    shown->SetMarks(own->Marks());
    shown->show();
}

// Sees the mouse events of the viewers, the bar and the bar's children before they do. Moves and
// presses bring up the controls and then go on to the widget, so buttons and slider work as usual.
bool CFullScreenView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            ShowControls();
            break;
        case QEvent::MouseButtonDblClick:
            // Limited to the pictures, so two quick clicks on a bar button stay with the button.
            // Returning true ends the event here; passed on, it could reach mouseDoubleClickEvent
            // and leave a second time.
            if (watched == viewers_[0] || watched == viewers_[1]) {
                owner_->Leave();
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// For moves over the black margins, where no viewer lies; moves over the children come through
// eventFilter.
void CFullScreenView::mouseMoveEvent(QMouseEvent* event) {
    ShowControls();
    QWidget::mouseMoveEvent(event);
}

void CFullScreenView::mouseDoubleClickEvent(QMouseEvent*) {
    owner_->Leave();
}

void CFullScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window may be given another size than the one set in ShowOn, and the places are worked
    // out from the actual size.
    ApplyLayout();
}

void CFullScreenView::paintEvent(QPaintEvent*) {
    // Black around the pictures; the viewers paint their own.
    QPainter painter(this);
    // The view is declared opaque, so Qt does not clear it and the margins must be filled here.
    // Cutting the viewers out keeps black from being painted beneath them: one of 1440 by 1080
    // centred on 1920 by 1080 leaves two strips 240 wide.
    QRegion around(rect());
    for (const CVrkViewer* viewer : viewers_) {
        // A hidden viewer still has a small geometry, and cutting that out would leave a patch
        // unpainted.
        if (viewer->isVisible()) {
            around -= viewer->geometry();
        }
    }
    for (const QRect& part : around) {
        painter.fillRect(part, Qt::black);
    }
}
