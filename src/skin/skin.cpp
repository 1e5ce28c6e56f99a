/*
 * Turns a parsed skin description into areas, images, texts, groups and child windows, kept in one
 * item store per skin. Load and LoadText both end in Build, which settles the root rectangle,
 * walks the nested containers and then applies the tip delay and the root font. Controls are
 * looked up by kind and name, so a later build can take over an existing window and its id. Events
 * are bound under that id, so a control has to be built before it can be bound. The kind built
 * last is shared by all skins of the process.
 */
#include "skin/skin.h"

#include <QDir>
#include <QFont>

#include "platform/control_id.h"
#include "platform/message_box.h"
#include "skin/control_id_pool.h"
#include "skin/control_kind_table.h"
#include "skin/delegate.h"
#include "skin/monitor.h"
#include "skin/picture_helpers.h"
#include "skin/skin_event_table.h"
#include "skin/skin_resources.h"
#include "skin/x_info_tip.h"

namespace {

// The named description of the pack, parsed; false when there is none or it describes no
// window (nothing would be built from it).
bool ParseWindowDescription(const QString& name, CSkinDescription* description) {
    const char16_t* text = FindDescription(name.toStdU16String());
    if (text == nullptr) {
        return false;
    }
    // The result of Parse is dropped on purpose: a text read only in part still counts as long as
    // it describes a window.
    description->Parse(text);
    return description->IsWindow();
}

int& PreviousKindValue() {
    static int kind = -1;
    return kind;
}

QString ToQ(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// A window that sizes itself, or is given no size, takes its background picture's.
void FitToBackground(SkinRootProps& rootProps) {
    SkinRect& rect = rootProps.windowRect;
    if (rootProps.autosize || rect.Width() <= 0 || rect.Height() <= 0) {
        const QSize size = GetBitmapFileSize(ToQ(rootProps.backgroundFile));
        // An unreadable picture leaves the rectangle as described, even if that is empty.
        // Otherwise the top-left corner stays and only the far edges move.
        if (!size.isEmpty()) {
            rect.right = rect.left + size.width();
            rect.bottom = rect.top + size.height();
        }
    }
}

QFont RootFont(const SkinFontRecord& record, const QFont& base) {
    QFont font = base;
    if (!record.faceName.empty()) {
        font.setFamilies({ToQ(record.faceName)});
    }
    // A font height in logical units is the height of the character cell in pixels.
    const int height = record.height < 0 ? -record.height : record.height;
    // A height of 0 keeps the base font's size; 12 and -12 both give 12 pixels, and larger heights
    // stop at 1000.
    if (height > 0) {
        font.setPixelSize(std::min(height, 1000));
    }
    font.setWeight(static_cast<QFont::Weight>(std::clamp(record.weight, 1, 1000)));
    return font;
}

}  // namespace

// The store exists from here until the destructor, which is why the other methods use it without a
// null test.
CSkin::CSkin() : items_(std::make_unique<CSkinItems>()) {}

CSkin::~CSkin() {
    // The tooltip first, then the controls; the tooltip is a window of the owner and may be
    // gone with it already.
    if (tooltip_) {
        delete tooltip_.data();
    }
    items_.reset();
}

int CSkin::PreviousKind() {
    return PreviousKindValue();
}

CXInfoTip* CSkin::Tooltip() const {
    // The cast relies on Build being the one place that sets this pointer, with a CXInfoTip. It
    // yields null before the first build with a window, and after the tip was destroyed along with
    // its owner.
    return static_cast<CXInfoTip*>(tooltip_.data());
}

bool CSkin::Load(const QString& name, SkinRootProps& rootProps, QWidget* window, bool reload) {
    CSkinDescription description;
    // Without a window description the window reports that its skin cannot be loaded.
    if (!ParseWindowDescription(name, &description)) {
        return false;
    }
    Build(description, rootProps, window, reload);
    return true;
}

bool CSkin::Describe(const QString& name, SkinRootProps& rootProps) {
    CSkinDescription description;
    if (!ParseWindowDescription(name, &description)) {
        return false;
    }
    // These steps mirror those in Build, so that the properties announced here are the ones a load
    // gives; a change to one belongs in the other as well.
    description.Describe(CMonitor::ScreenSkinRect());
    rootProps = description.RootProps();
    FitToBackground(rootProps);
    return true;
}

bool CSkin::LoadText(const QString& text, SkinRootProps& rootProps, QWidget* window, bool reload) {
    CSkinDescription description;
    // Kept aside because Build returns true regardless. Unlike Load, this does not ask whether the
    // text describes a window, so a page's contents can be built from it too.
    const bool complete = description.Parse(text.toStdU16String());
    Build(description, rootProps, window, reload);
    return complete;
}

bool CSkin::Build(CSkinDescription& description, SkinRootProps& rootProps, QWidget* window,
                  bool reload) {
    // Hiding comes first so that controls the new description leaves out do not stay visible;
    // those it names again get their visibility in BuildControl. Without the flag the store keeps
    // its contents, and new groups are added behind the old ones.
    if (reload) {
        items_->HideAllControls();
        items_->ClearItems();
    }
    skinFolder_ = QDir::currentPath();
    // The root directory already ends in a slash, and a second one would be wrong there. The
    // folder has to be set before BuildContainer, which resolves area links against it.
    if (!skinFolder_.endsWith(QLatin1Char('/'))) {
        skinFolder_ += QLatin1Char('/');
    }
    owner_ = window;
    // Made before the controls, since BuildControl registers their tips with it. Later builds keep
    // the same tip unless it has been destroyed meanwhile.
    if (!tooltip_ && window != nullptr) {
        auto* tip = new CXInfoTip(window);
        tip->Create();
        tooltip_ = tip;
    }

    description.Describe(CMonitor::ScreenSkinRect());
    rootProps = description.RootProps();
    FitToBackground(rootProps);
    BuildContainer(description.Items(), window);
    // A skin may keep its tips up longer than the usual second, for texts that take longer
    // to read; the value is in ticks of the tip's 100 ms timer.
    if (CXInfoTip* tip = Tooltip()) {
        const CSkinText* hide = items_->FindText(QStringLiteral("tooltip_hide_delay"));
        // A text of an earlier description stays in the table, inactive, after a reload.
        tip->SetHideDelayTicks(hide != nullptr && hide->active
                                   ? InfoTipPhases::HideDelayFromText(hide->text)
                                   : InfoTipPhases::kHideDelayTicks);
    }

    if (const SkinFontRecord* font = description.Font(); font != nullptr && window != nullptr) {
        // Starting from the window's own font keeps its family and size where the description
        // names none.
        font_ = RootFont(*font, window->font());
        hasFont_ = true;
        // Qt hands a window's font on to every window inside it that has none of its own.
        window->setFont(font_);
        window->update();
    }
    return true;
}

// Calls itself for each group's contents, but the store is flat: names in different groups share
// the same tables, and an area or text built later replaces an earlier one of the same name.
void CSkin::BuildContainer(const SkinContainerRecord& container, QWidget* window) {
    for (const SkinAreaRecord& record : container.areas) {
        CSkinArea& area = items_->Areas()[ToQ(record.name)];
        area.rect = record.rect;
        area.active = true;
        area.link = ToQ(SkinLinkAddress(record.href, skinFolder_.toStdU16String()));
        // Judged by the described href, not the resolved address, so an area without one does not
        // count as a link even if the address came out non-empty.
        area.hasLink = !record.href.empty();
    }
    for (const SkinImageRecord& record : container.images) {
        BuildImage(record);
    }
    for (const SkinTextRecord& record : container.texts) {
        CSkinText& text = items_->Texts()[ToQ(record.name)];
        text.active = true;
        text.text = ToQ(record.text);
        text.rect = record.rect;
        text.fontName = ToQ(record.font);
        text.fontSize = record.fontSize;
    }
    for (const SkinControlRecord& record : container.controls) {
        BuildControl(record, window);
    }
    for (const SkinGroupRecord& record : container.groups) {
        CSkinGroup group;
        group.rect = record.rect;
        group.pictureFile = ToQ(record.src);
        group.backgroundColour = record.backgroundColour;
        group.hasPicture = record.hasPicture;
        group.hasColour = record.hasColour;
        // Stored before its contents are built, so an outer group precedes the groups nested in
        // it.
        items_->Groups().push_back(group);
        BuildContainer(record.contents, window);
    }
}

void CSkin::BuildImage(const SkinImageRecord& record) {
    const QString name = ToQ(record.name);
    SkinBitmapPtr bitmap = LoadBitmapFile(ToQ(record.src));
    CSkinImage* image = items_->FindImage(name);
    // A new image that cannot be loaded gets no entry at all. An existing one is still updated and
    // ends up with a null bitmap, so users of the entry have to test for that.
    if (image == nullptr) {
        if (!bitmap) {
            return;
        }
        image = &items_->Images()[name];
    }
    image->active = true;
    image->visible = record.visible;
    image->fileName = ToQ(record.src);
    image->autosize = record.autosize;
    image->rect = record.rect;
    image->transparent = record.transparent;
    image->transparentColour = record.transparentColour;
    // One missing side is enough to replace both: a 32 by 16 picture at (10, 20) gets right 42 and
    // bottom 36.
    if (bitmap && (record.autosize || record.rect.Width() == 0 || record.rect.Height() == 0)) {
        image->rect.right = image->rect.left + bitmap->Width();
        image->rect.bottom = image->rect.top + bitmap->Height();
    }
    image->bitmap = std::move(bitmap);
}

void CSkin::BuildControl(const SkinControlRecord& record, QWidget* window) {
    const int kind = record.kind;
    // Copied at once, because nested builds during creation or set-up change the shared value
    // while this control still needs its true predecessor.
    const int previousKind = PreviousKindValue();
    // Whatever happens below (a sheet builds its pages in between), the next element sees
    // this one as its predecessor.
    struct RememberKind {
        int kind;
        ~RememberKind() { PreviousKindValue() = kind; }
    } rememberKind{kind};

    const QString name = ToQ(record.name);
    SkinRect skinRect = record.rect;
    // If either side is zero, both become one pixel, so the button is never created with an empty
    // rectangle; a width of 0 and a height of 20 give 1 by 1.
    if ((kind == kSkinImgButton || kind == kSkinImgCheckBox) &&
        (skinRect.Width() == 0 || skinRect.Height() == 0)) {
        skinRect.right = skinRect.left + 1;
        skinRect.bottom = skinRect.top + 1;
    }
    const QRect rect = SkinRectToQRect(skinRect);
    CSkinControlArray* controls = items_->Controls(kind);
    const SkinControlKindRow* row = CControlKindTable::Find(kind);
    if (controls == nullptr || record.element == nullptr) {
        return;
    }

    CSkinControlItem* item = controls->Find(name);
    // An entry can outlive its window. Then the window is made anew, but the entry and its id are
    // kept.
    const bool reused = item != nullptr && item->window;
    QWidget* control = nullptr;
    uint32_t id = 0;
    if (reused) {
        control = item->window.data();
        id = item->id;
        control->setGeometry(rect);
        if (row == nullptr || row->showWhenReused) {
            control->show();
        }
    } else {
        CControlIdPool* pool = CControlIdPool::ForKind(kind);
        if (row == nullptr || pool == nullptr) {
            return;  // no window class for this kind (yet): the control is absent
        }
        // Keeping the old id means that events bound under it still reach the new window; only a
        // name not seen before takes an id from the pool.
        id = item != nullptr ? item->id : pool->Allocate(name, window);
        SkinControlContext context{*record.element, record, rect,         window,
                                   *this,           id,     previousKind, false};
        control = row->create(context);
        if (control == nullptr) {
            return;
        }
        // The window is made with its rectangle, so the set-up already sees its size (a
        // slider without a channel picture measures its track on it).
        control->setGeometry(rect);
        SetDlgCtrlID(control, id);
        // Stored before the set-up runs, because the lookup after it judges by this entry whether
        // the window is still there.
        controls->Add(name, id, control);
    }

    if (row != nullptr && row->setUp) {
        // Reused windows go through the set-up as well; the last value tells it whether the window
        // is new or taken over.
        SkinControlContext context{*record.element, record, rect,         window,
                                   *this,           id,     previousKind, reused};
        row->setUp(control, context);
    }
    // The set-up may have let the window go (it is then absent).
    CSkinControlItem* stored = controls->Find(name);
    if (stored == nullptr || !stored->window) {
        return;
    }
    // Read from the store again, since the set-up may have put another window in the entry.
    control = stored->window.data();
    control->setVisible(record.visible);
    // Set again after the set-up, which may have moved the window; a kind with its own placing
    // rule has the last word on the rectangle.
    control->setGeometry(row != nullptr && row->place ? row->place(control, rect) : rect);
    if (!record.tooltip.empty()) {
        if (CXInfoTip* tip = Tooltip()) {
            // Without tracking, Qt reports mouse moves only while a button is held, so plain
            // hovering would send none.
            control->setMouseTracking(true);
            tip->AddTool(control, ToQ(record.tooltip));
        }
    }
}

QString CSkin::FindText(const QString& key) const {
    // The active flag is not looked at here; a caller that must not see texts of an earlier
    // description checks it, as Build does for the tip delay.
    const CSkinText* text = items_->FindText(key);
    return text != nullptr ? text->text : QString();
}

void CSkin::ShowControl(const QString& name, int kind, bool show) {
    if (QWidget* control = FindControl(kind, name)) {
        control->setVisible(show);
    }
}

void CSkin::RedrawBackground(const QString& name, int kind) {
    QWidget* control = FindControl(kind, name);
    QWidget* owner = owner_.data();
    if (control == nullptr || owner == nullptr) {
        return;
    }
    QRect rect = control->geometry();
    // Geometry is relative to the direct parent, but the repaint needs the owner's coordinates: a
    // control at (5, 5) on a page at (100, 40) gives (105, 45). mapTo requires the owner to be an
    // ancestor of that parent.
    if (control->parentWidget() != owner && control->parentWidget() != nullptr) {
        rect.moveTopLeft(control->parentWidget()->mapTo(owner, rect.topLeft()));
    }
    owner->repaint(rect);
}

int CSkin::SkinMessageBox(QWidget* parent, const QString& textKey, const QString& captionKey,
                          UINT style) {
    const CSkinText* text = items_->FindText(textKey);
    if (text == nullptr) {
        return -1;
    }
    return MessageBox(parent, text->text, FindText(captionKey), style);
}

bool CSkin::Bind(int kind, const QString& name, uint32_t code, std::unique_ptr<Delegate> delegate,
                 QObject* window) {
    const uint32_t id = FindControlId(kind, name);
    // An id of 0 stands for a control that is not in the store. The delegate was passed by value,
    // so it is destroyed on failure and the caller cannot bind it again later.
    if (id == 0 || !delegate) {
        return false;
    }
    CSkinEventTable::Bind(CSkinEventTable::Key(id, code), std::move(delegate), window);
    return true;
}

bool CSkin::BindClick(int kind, const QString& name, std::unique_ptr<Delegate> delegate,
                      QObject* window) {
    switch (kind) {
        case kSkinImgButton:
        case kSkinImgCheckBox:
        case kSkinStatic:
        case kSkinSlider:
        case kSkinRadio:
        case kSkinButton:
        case kSkinCheckBox:
            return Bind(kind, name, 0, std::move(delegate), window);
        default:
            return false;
    }
}

bool CSkin::BindDoubleClick(int kind, const QString& name, std::unique_ptr<Delegate> delegate,
                            QObject* window) {
    switch (kind) {
        case kSkinStatic:
            // A static takes clicks under code 0 and double clicks under code 1, so both can be
            // bound to the same id side by side.
            return Bind(kind, name, 1, std::move(delegate), window);
        case kSkinListCtrl:
            return Bind(kind, name, 0xFFFD, std::move(delegate), window);
        default:
            return false;
    }
}

bool CSkin::BindChange(int kind, const QString& name, std::unique_ptr<Delegate> delegate,
                       QObject* window) {
    switch (kind) {
        case kSkinEditBox:
            return Bind(kind, name, 0x0300, std::move(delegate), window);
        case kSkinComboBox:
            // A code has meaning only together with its kind: 1 is a change here but a double
            // click on a static.
            return Bind(kind, name, 1, std::move(delegate), window);
        case kSkinDate:
        case kSkinTime:
            return Bind(kind, name, 0xFD09, std::move(delegate), window);
        default:
            return false;
    }
}
