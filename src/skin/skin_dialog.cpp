/*
 * Builds a window from a skin description, paints it and passes its controls' notifications to
 * bound delegates. LoadSkin and LoadSkinText let the skin fill rootProps_ and its items;
 * ApplyLoadedSkin then sets background, shape, drag area, title and size from them, and painting
 * and mouse handling read the same data later. BindEvent hands delegates to the skin, and
 * FilterMessage finds them in the shared event table by control id and code. OnInitDialog has to
 * come before a load, because it gives the window the template's size, which the description's
 * size then replaces.
 */
#include "skin/skin_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "platform/cursors.h"
#include "platform/message_numbers.h"
#include "platform/notify_records.h"
#include "platform/open_link.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/picture_helpers.h"
#include "skin/skin_event_table.h"
#include "skin/x_info_tip.h"

namespace {

bool InRange(uint32_t id, uint32_t first, uint32_t last) {
    return id >= first && id <= last;
}

// The right and bottom edges lie outside: an area from 0 to 10 holds 9 but not 10, so two
// adjoining areas share no pixel.
bool Contains(const SkinRect& rect, const QPoint& point) {
    return point.x() >= rect.left && point.x() < rect.right && point.y() >= rect.top &&
           point.y() < rect.bottom;
}

struct TemplateFont {
    QStringList families;
    int points;
};

// The skinned windows' template asks for a Korean sans font at 9 points; the in-memory
// template of the pages names none, which gives the dialog default.
TemplateFont FontOfTemplate(int templateId) {
    if (templateId == CSkinDialog::kSkinTemplateId) {
        return {{QStringLiteral("Dotum"), QStringLiteral("Noto Sans CJK KR"),
                 QStringLiteral("Noto Sans CJK")},
                9};
    }
    return {{QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")}, 8};
}

}  // namespace

// A skin passed in stays the caller's and must outlive the window, which keeps only a plain
// pointer to it.
CSkinDialog::CSkinDialog(int templateId, QWidget* parent, CSkin* skin)
    : CBitmapDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), templateId_(templateId) {
    if (skin == nullptr) {
        ownedSkin_ = std::make_unique<CSkin>();
        skin = ownedSkin_.get();
        ownsSkin_ = true;
    }
    skin_ = skin;
}

// The id -1 differs from kSkinTemplateId, so ApplyTemplateLayout takes the dialog default font and
// 100 by 100 units.
CSkinDialog::CSkinDialog(CSkin* skin) : CBitmapDialog(nullptr, Qt::Widget), templateId_(-1) {
    if (skin == nullptr) {
        ownedSkin_ = std::make_unique<CSkin>();
        skin = ownedSkin_.get();
        ownsSkin_ = true;
    }
    skin_ = skin;
}

// The event filter is removed before the owned skin is freed, because eventFilter asks skin_ for
// its tooltip and skin_ is not cleared. qApp is null if the application object went first.
CSkinDialog::~CSkinDialog() {
    CSkinEventTable::DropWindow(this);
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    // The owned skin goes first (tooltip, then controls), while the window still exists.
    ownedSkin_.reset();
}

// The parent is set first, so that initialisation already runs in a child widget. Qt hides a
// widget when its parent is set.
bool CSkinDialog::CreateIndirect(QWidget* parent) {
    setParent(parent, Qt::Widget);
    return InitDialog();
}

bool CSkinDialog::OnInitDialog() {
    CWaitCursor wait;
    CBitmapDialog::OnInitDialog();
    // Without tracking, Qt sends moves only while a button is held, and the hand cursor over link
    // areas would not follow the mouse.
    setMouseTracking(true);
    // Mouse moves and presses anywhere in the window reach the tooltip first.
    qApp->installEventFilter(this);
    ApplyTemplateLayout();
    return true;
}

// Sizes the window in dialog units, which depend on the font, so the font is settled first. 9
// points become 9 * 96 / 72 = 12 pixels; 8 points become 10.67, rounded to 11.
void CSkinDialog::ApplyTemplateLayout() {
    const TemplateFont font = FontOfTemplate(templateId_);
    QFont templateFont = this->font();
    templateFont.setFamilies(font.families);
    // Points at 96 pixels per inch, as the template's font is made.
    templateFont.setPixelSize(static_cast<int>(std::lround(font.points * 96 / 72.0)));
    setFont(templateFont);
    const QFontMetrics metrics(templateFont);
    const int unitHeight = metrics.height();
    // The average letter width, rounded to the nearest pixel: the 52 letters' width over 26 is
    // twice the average, and adding 1 before halving rounds up. A width of 338 gives 13, then 14 /
    // 2 = 7 for an average of 6.5.
    const int unitWidth = (metrics.horizontalAdvance(QStringLiteral(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) /
                               26 +
                           1) /
                          2;
    const int cx = templateId_ == kSkinTemplateId ? 228 : 100;
    const int cy = templateId_ == kSkinTemplateId ? 197 : 100;
    // A horizontal unit is a quarter of the average width, a vertical one an eighth of the font
    // height. With a width of 6 and a height of 12, 228 by 197 units give 342 by 296 pixels (295.5
    // rounded up).
    resize(static_cast<int>(std::lround(cx * unitWidth / 4.0)),
           static_cast<int>(std::lround(cy * unitHeight / 8.0)));
}

// When the skin fails to load, the window's background, shape, drag area, title and size are not
// touched here.
bool CSkinDialog::LoadSkin(const QString& descriptionName, bool reload) {
    if (!skin_->Load(descriptionName, rootProps_, this, reload)) {
        return false;
    }
    return ApplyLoadedSkin();
}

// Reads into a local record, so rootProps_ keeps describing what is loaded. A description without
// a positive size still passes and leaves the window's size alone.
bool CSkinDialog::CheckSkin(const QString& descriptionName) {
    SkinRootProps root;
    if (!CSkin::Describe(descriptionName, root)) {
        return false;
    }
    const SkinRect& rect = root.windowRect;
    if (rect.Width() > 0 && rect.Height() > 0) {
        resize(rect.Width(), rect.Height());
    }
    return true;
}

// Unlike LoadSkin, applies the result even when the load reports failure, so a partly read
// description is still shown; the caller learns of it from the return value.
bool CSkinDialog::LoadSkinText(const QString& descriptionText, bool reload) {
    const bool complete = skin_->LoadText(descriptionText, rootProps_, this, reload);
    ApplyLoadedSkin();
    return complete;
}

bool CSkinDialog::ApplyLoadedSkin() {
    SkinBitmapPtr background;
    if (!rootProps_.backgroundFile.empty()) {
        background = LoadBitmapFile(QString::fromStdU16String(rootProps_.backgroundFile));
    }
    // Worked out before the move below, which leaves `background` null. A transparent colour
    // without a loaded picture gives no shape.
    const bool shaped = rootProps_.hasTransparentColour && background;
    SetBackground(std::move(background));
    if (shaped) {
        // Only the colour is passed, so the picture to cut by must already have been set as the
        // background.
        SetWindowShape(rootProps_.transparentColour);
    } else {
        // A window reloaded from a shaped description to a plain one must not keep the old
        // outline.
        SetWindowRegion(QRegion(), false);
    }

    // Only a drag area of this description counts: one left inactive by a reload belongs to
    // a description that is no longer shown.
    const CSkinArea* drag = skin_->Items().FindArea(QStringLiteral("drag"));
    if (drag != nullptr && drag->active) {
        SetDragRect(drag->rect.left, drag->rect.top, drag->rect.right, drag->rect.bottom);
    } else {
        const SkinRect& rect = rootProps_.windowRect;
        SetDragRect(rect.left, rect.top, rect.right, rect.bottom);
    }
    if (const CSkinText* title = skin_->Items().FindText(QStringLiteral("title"))) {
        setWindowTitle(title->text);
    }
    const SkinRect& rect = rootProps_.windowRect;
    if (rect.Width() > 0 && rect.Height() > 0) {
        resize(rect.Width(), rect.Height());
    }
    update();
    return true;
}

// Passes `this` along so that the binding is tied to this window. A delegate for an unknown event
// is destroyed on return.
void CSkinDialog::BindEvent(const QString& name, int kind, int event,
                            std::unique_ptr<Delegate> delegate) {
    switch (event) {
        case kSkinEventClick:
            skin_->BindClick(kind, name, std::move(delegate), this);
            break;
        case kSkinEventDoubleClick:
            skin_->BindDoubleClick(kind, name, std::move(delegate), this);
            break;
        case kSkinEventChange:
            skin_->BindChange(kind, name, std::move(delegate), this);
            break;
        default:
            break;
    }
}

QWidget* CSkinDialog::FindControl(int kind, const QString& name) const {
    return skin_->FindControl(kind, name);
}

QString CSkinDialog::FindText(const QString& key) const {
    return skin_->FindText(key);
}

// The returned function refers to the skin's items rather than copying them, so it must not be
// called after the skin is gone.
std::function<std::optional<QString>(const QString&)> CSkinDialog::DescriptionText() const {
    const CSkinItems& items = skin_->Items();
    return [&items](const QString& key) -> std::optional<QString> {
        if (const CSkinText* text = items.FindText(key)) {
            return text->text;
        }
        return std::nullopt;
    };
}

// Works in two steps: first the message is sorted into a key and the kind of call its delegate
// expects, then the delegate is looked up and invoked. Messages outside the listed ids and codes
// return false.
bool CSkinDialog::FilterMessage(CWindowMessage& message) {
    enum class Call { None, Plain, WithLParam, WithItem };
    Call call = Call::None;
    uint32_t key = 0;
    int item = 0;
    int subItem = 0;
    LPARAM argument = message.lParam;

    if (message.message == WM_COMMAND) {
        const uint32_t id = LoWord(message.wParam);
        const uint32_t code = HiWord(message.wParam);
        // These carry no data for the delegate. For example, id 0xE105 with code 0 gives a plain
        // call under the key 0xE1050000.
        if ((InRange(id, 0xE100, 0xE1FF) && code == 0) ||
            (InRange(id, 0xE300, 0xE3FF) && (code == 0 || code == 1)) ||
            (InRange(id, 0xEA00, 0xEDFF) && code == 0)) {
            call = Call::Plain;
        } else if ((InRange(id, 0xE200, 0xE2FF) && code == EN_CHANGE) ||
                   (InRange(id, 0xEE00, 0xEEFF) && code == CBN_SELCHANGE)) {
            call = Call::WithLParam;
        }
        key = CSkinEventTable::Key(id, code);
    } else if (message.message == WM_NOTIFY) {
        const auto* header = LParamToPointer<const NMHDR>(message.lParam);
        if (header == nullptr) {
            return false;
        }
        // Cut to 16 bits, because the id fills the upper half of the key.
        const auto id = static_cast<uint32_t>(header->idFrom & 0xFFFFu);
        if (InRange(id, 0xEF00, 0xEF4F) && header->code == DTN_DATETIMECHANGE) {
            call = Call::WithLParam;
        } else if (InRange(id, 0xE400, 0xE4FF) && header->code == NM_DBLCLK) {
            // The wider record may be read only now that the code is known: for NM_DBLCLK the
            // header is the start of an NMITEMACTIVATE.
            const auto* activate = LParamToPointer<const NMITEMACTIVATE>(message.lParam);
            item = activate->iItem;
            subItem = activate->iSubItem;
            call = Call::WithItem;
        }
        // Notification codes are 32-bit values of which the key keeps the lower half: with Win32's
        // NM_DBLCLK, 0xFFFFFFFD, id 0xE410 gives 0xE410FFFD.
        key = CSkinEventTable::Key(id, static_cast<uint32_t>(header->code));
    } else if (message.message == WM_SLIDER_MOVING || message.message == WM_SLIDER_MOVED) {
        // Here wParam itself is the control id, and no id range is checked. Both messages share
        // code 0, so one delegate hears the slider moving and its final position.
        call = Call::WithLParam;
        key = CSkinEventTable::Key(static_cast<uint32_t>(message.wParam), 0);
    }
    if (call == Call::None) {
        return false;
    }
    message.result = 0;
    if (Delegate* delegate = CSkinEventTable::Find(key)) {
        switch (call) {
            case Call::Plain:
                delegate->Invoke();
                break;
            case Call::WithLParam:
                delegate->Invoke(argument);
                break;
            case Call::WithItem:
                delegate->Invoke(item, subItem);
                break;
            case Call::None:
                break;
        }
    }
    return true;
}

// The order matters, as later steps paint over earlier ones: window colour, groups, images, and
// the border last so that nothing covers it.
void CSkinDialog::PaintBackground(QPainter& painter) {
    CBitmapDialog::PaintBackground(painter);
    if (rootProps_.hasBackgroundColour) {
        painter.fillRect(rect(), SkinColourToQColor(rootProps_.backgroundColour));
    }
    const CSkinItems& items = skin_->Items();
    for (const CSkinGroup& group : items.Groups()) {
        const QRect groupRect = SkinRectToQRect(group.rect);
        if (group.hasColour) {
            painter.fillRect(groupRect, SkinColourToQColor(group.backgroundColour));
        }
        if (group.hasPicture) {
            // Loaded afresh on each paint; if that fails, the group shows just its colour, if it
            // has one.
            if (SkinBitmapPtr picture = LoadBitmapFile(group.pictureFile)) {
                DrawBitmapCentred(painter, *picture, groupRect);
            }
        }
    }
    for (const auto& entry : items.Images()) {
        const CSkinImage& image = entry.second;
        if (!image.active || !image.visible || !image.bitmap) {
            continue;
        }
        if (image.transparent) {
            DrawBitmapTransparent(painter, *image.bitmap, SkinRectToQRect(image.rect),
                                  image.transparentColour);
        } else {
            DrawBitmap(painter, *image.bitmap, SkinRectToQRect(image.rect));
        }
    }
    if (rootProps_.border) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's size, so a window 100 wide
        // needs a rectangle 99 wide to cover columns 0 to 99.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Stops at the first active link area under the point. `link` may be null when only the hit
// matters.
bool CSkinDialog::AreaLinkAt(const QPoint& point, QString* link) const {
    for (const auto& entry : skin_->Items().Areas()) {
        const CSkinArea& area = entry.second;
        if (area.active && area.hasLink && Contains(area.rect, point)) {
            if (link != nullptr) {
                *link = area.link;
            }
            return true;
        }
    }
    return false;
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        // Does not stop at the first hit: where link areas overlap, each one under the point opens
        // its link.
        for (const auto& entry : skin_->Items().Areas()) {
            const CSkinArea& area = entry.second;
            if (area.active && area.hasLink && Contains(area.rect, point)) {
                OpenLink(area.link);
            }
        }
    }
    CBitmapDialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    const bool over = AreaLinkAt(event->position().toPoint(), nullptr);
    // The cursor is touched only when the mouse enters or leaves the link areas, not on each move.
    if (over != overLink_) {
        overLink_ = over;
        SetHandCursor(this, over);
    }
    CBitmapDialog::mouseMoveEvent(event);
}

// Being installed on the application, this sees events of other windows too, so only those of this
// window and its child widgets are relayed. The tooltip's own events are left out. Relaying
// consumes nothing; the base class decides the result.
bool CSkinDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        CXInfoTip* tip = skin_ != nullptr ? skin_->Tooltip() : nullptr;
        if (widget != nullptr && tip != nullptr && widget != tip &&
            (widget == this || isAncestorOf(widget))) {
            tip->RelayEvent(event);
        }
    }
    return CBitmapDialog::eventFilter(watched, event);
}
