/*
 * Moves the window's recording into a full-screen view and back, and holds the choices that view
 * works with. The skin button and F11 go through Toggle, a double-click on a viewer goes straight
 * to Enter; Enter shows the view and Leave closes it and returns the keyboard to the window. The
 * choices are plain numbers bound to the settings, read back through getters that turn them into
 * enum values. A changed choice is stored first and then passed to the view if there is one.
 */
#include "full_screen/full_screen.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "controls/vrk_viewer.h"
#include "foundation/app_registry.h"
#include "full_screen/full_screen_view.h"
#include "playback/vrk_player.h"
#include "skin/control_kind_facts.h"
#include "skin/skin.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_dialog.h"

CFullScreen::CFullScreen(FullScreenHost host) : host_(std::move(host)) {}

CFullScreen::~CFullScreen() = default;

void CFullScreen::BindSettings(CAppRegistry& settings) {
    settings.Bind(u"\\FullScreen\\Layout", layout_);
    settings.Bind(u"\\FullScreen\\InsetCorner", corner_);
    settings.Bind(u"\\FullScreen\\InsetSize", size_);
    settings.Bind(u"\\FullScreen\\Overlay", overlay_);
}

void CFullScreen::Bind() {
    CSkinDialog* window = host_.window;
    if (window == nullptr) {
        return;
    }
    window->BindEvent(QStringLiteral("full_screen"), kSkinImgButton, kSkinEventClick, this,
                      &CFullScreen::Toggle);
    auto* key = new QShortcut(QKeySequence(Qt::Key_F11), window);
    key->setContext(Qt::WindowShortcut);
    // Without this, holding F11 down would flip in and out of full screen.
    key->setAutoRepeat(false);
    connect(key, &QShortcut::activated, this, &CFullScreen::Toggle);
    if (CVrkPlayer* player = host_.player ? host_.player() : nullptr) {
        // Only viewers that exist now get the filter, so the player must have created them before
        // this runs.
        for (int i = 0; i < CVrkPlayer::kMaxViewers; ++i) {
            if (CVrkViewer* viewer = player->Viewer(i)) {
                viewer->installEventFilter(this);
            }
        }
    }
}

bool CFullScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && !IsShown()) {
        Enter();
        // Consumes the double-click, so the viewer itself does not handle it as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QImage CFullScreen::SkinPicture(const QString& name) const {
    if (host_.window == nullptr || host_.window->Skin() == nullptr) {
        return QImage();
    }
    const CSkinImage* image = host_.window->Skin()->Items().FindImage(name);
    if (image == nullptr || !image->active || !image->bitmap) {
        return QImage();
    }
    // 32-bit pixels are what the QRgb cast below relies on. Writing through scanLine detaches the
    // copy, so the skin's bitmap keeps its colours.
    QImage picture = image->bitmap->Image().convertToFormat(QImage::Format_ARGB32);
    if (image->transparent) {
        // The skin's transparent colour leaves the bar's own colour showing.
        const SkinColour c = image->transparentColour;
        // Red sits in the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
        const QColor key(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                         static_cast<int>((c >> 16) & 0xFF));
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                if ((row[x] & 0xFFFFFFu) == (key.rgb() & 0xFFFFFFu)) {
                    row[x] = 0;
                }
            }
        }
    }
    return picture;
}

bool CFullScreen::IsShown() const {
    return view_ != nullptr && view_->isVisible();
}

void CFullScreen::Toggle() {
    if (IsShown()) {
        Leave();
    } else {
        Enter();
    }
}

void CFullScreen::Enter() {
    if (IsShown() || host_.window == nullptr) {
        return;
    }
    // Taken before the view appears and draws the focus away.
    focus_ = host_.window->focusWidget();
    if (!view_) {
        // Leave keeps the view for the next time, so a non-null view_ alone does not mean full
        // screen is on.
        view_ = std::make_unique<CFullScreenView>(this);
    }
    view_->ShowOn(host_.window);
}

void CFullScreen::Leave() {
    if (!IsShown()) {
        return;
    }
    view_->Close();
    // The window was neither moved nor restacked: it gets the keyboard back, where it had it.
    if (host_.window != nullptr) {
        // Activation comes first, since setFocus takes effect only in the active window.
        host_.window->activateWindow();
        if (focus_) {
            focus_->setFocus();
        }
    }
}

void CFullScreen::SetLayout(ScreenLayout layout) {
    layout_ = static_cast<uint32_t>(layout);
    ChoicesChanged();
}

void CFullScreen::NextLayout() {
    SetLayout(NextScreenLayout(Layout()));
}

void CFullScreen::NextCorner() {
    // Steps from the corner in use, not the raw stored number; the last one wraps to 0.
    corner_ = (static_cast<uint32_t>(Corner()) + 1) % kInsetCornerCount;
    ChoicesChanged();
}

void CFullScreen::NextSize() {
    size_ = (static_cast<uint32_t>(Size()) + 1) % kInsetSizeCount;
    ChoicesChanged();
}

void CFullScreen::ToggleOverlay() {
    // Any non-zero stored number counts as on, so 5 becomes 0 and then 1.
    overlay_ = OverlayOn() ? 0 : 1;
    if (view_) {
        view_->SetOverlay(OverlayOn());
    }
}

void CFullScreen::ChoicesChanged() {
    if (view_) {
        view_->ApplyLayout();
    }
}
