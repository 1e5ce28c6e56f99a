/*
 * Fills the control kind table that turns skin elements into widgets. Each row builder returns a
 * kind number with two functions: create constructs the bare widget under the context's parent,
 * and setUp reads the skin element and configures that widget. Because setUp can also run on a
 * widget kept from an earlier load, the list and the sheet guard against adding their columns or
 * pages twice. RegisterSkinControlKinds hands the rows to the table, including the two built in
 * other sources.
 */
#include "controls/register_control_kinds.h"

#include <QString>
#include <memory>

#include "controls/bitmap_slider.h"
#include "controls/edit_ex.h"
#include "controls/img_button.h"
#include "controls/register_calendar_kind.h"
#include "controls/register_timeline_kind.h"
#include "controls/sheet_ctrl_ex.h"
#include "controls/skin_list_ctrl.h"
#include "controls/skin_prop_page.h"
#include "controls/text_progress_ctrl.h"
#include "foundation/xml_node.h"
#include "skin/control_kind_table.h"
#include "skin/picture_helpers.h"
#include "skin/skin_values.h"

namespace {

QString ToQ(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The "src" of the first child of that name; empty when there is none.
QString ChildSource(const XmlNode& element, std::u16string_view child) {
    // An empty path also results when the child exists but has no "src", so callers cannot tell
    // the two cases apart.
    const XmlNode* node = element.GetChild(child);
    return node != nullptr ? ToQ(SkinString(*node, u"src")) : QString();
}

// A missing or unknown type counts as the normal state, so a misspelt "hover" replaces the normal
// picture instead of being ignored.
int StateOfType(const std::u16string& type) {
    if (type == u"hover") {
        return kImgButtonHover;
    }
    if (type == u"click") {
        return kImgButtonClick;
    }
    if (type == u"disable") {
        return kImgButtonDisable;
    }
    return kImgButtonNormal;
}

// Serves both the push button and the check button, which differ in nothing but the kind number
// and the flag given to the constructor.
SkinControlKindRow ImgButtonRow(int kind) {
    SkinControlKindRow row;
    row.kind = kind;
    // The kind is captured by value because the function object lives on in the table after this
    // builder has returned.
    row.create = [kind](const SkinControlContext& context) -> QWidget* {
        auto* button = new CImgButton(context.parent, kind == kSkinImgCheckBox);
        button->setAccessibleName(ToQ(context.record.name));
        return button;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        // The cast is unchecked: the window must come from the create function of this same row.
        // The other rows rely on the same pairing.
        auto* button = static_cast<CImgButton*>(window);
        // States are applied in document order, so a repeated type ends with its last entry; if
        // that picture cannot be loaded, the state is left without one. The transparent colour is
        // read per state here, not once for the whole button.
        for (const XmlNode* state : context.element.GetChildren(u"state")) {
            button->SetStateImage(StateOfType(SkinString(*state, u"type")),
                                  ToQ(SkinString(*state, u"src")),
                                  SkinColourValue(*state, u"transcolor", kSkinMagenta));
        }
    };
    return row;
}

SkinControlKindRow EditRow() {
    SkinControlKindRow row;
    row.kind = kSkinEditBox;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        return new CEditEx(context.parent);
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* edit = static_cast<CEditEx*>(window);
        const XmlNode& element = context.element;
        edit->SetBorder(SkinBoolean(element, u"border"));
        switch (SkinAlignText(SkinString(element, u"textalign")).horizontal) {
            case SkinHAlign::Right:
                edit->SetTextAlignment(Qt::AlignRight);
                break;
            case SkinHAlign::Centre:
                edit->SetTextAlignment(Qt::AlignHCenter);
                break;
            default:
                edit->SetTextAlignment(Qt::AlignLeft);
        }
        // The attribute is a sample of the masked text: its first character becomes the mask and
        // its length the character limit. "****" masks with an asterisk and allows four
        // characters.
        const QString password = ToQ(SkinString(element, u"password"));
        if (!password.isEmpty()) {
            edit->SetPasswordChar(password.at(0));
            edit->SetLimitText(static_cast<int>(password.size()));
        }
        edit->SetReadOnly(SkinBoolean(element, u"readonly"));
        edit->SetText(ToQ(element.value));
        // The first and last "range" children give the bounds and those between are ignored: 0,
        // 50, 100 gives 0 to 100. With fewer than two the box stays a plain text edit.
        const std::vector<XmlNode*> ranges = element.GetChildren(u"range");
        if (ranges.size() >= 2) {
            const int minimum = SkinIntegerText(ranges.front()->value);
            const int maximum = SkinIntegerText(ranges.back()->value);
            // Range and numeric mode must be set before the value, since SetValue shows a number
            // only in numeric mode and within the range. The minimum then takes the place of the
            // element's text set above.
            edit->SetRange(minimum, maximum);
            edit->SetSpinOn(true);
            edit->SetValue(minimum);
        }
    };
    return row;
}

SkinControlKindRow ListRow() {
    SkinControlKindRow row;
    row.kind = kSkinListCtrl;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        return new CSkinListCtrl(context.parent);
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* list = static_cast<CSkinListCtrl*>(window);
        const XmlNode& element = context.element;
        list->SetShowSelectionAlways(true);
        list->SetHeaderVisible(SkinBoolean(element, u"header"));
        list->SetAutoFitLastColumn(SkinBoolean(element, u"autosize"));
        list->SetSortable(SkinBoolean(element, u"sort"));
        // A list that already has columns keeps them, or a second pass would append the whole set
        // again. The switches above are still applied anew each time.
        if (list->ColumnCount() != 0) {
            return;
        }
        for (const XmlNode* column : element.GetChildren(u"column")) {
            // Left is the format for a column with no alignment or with one that is neither centre
            // nor right.
            int format = CSkinListCtrl::kFormatLeft;
            switch (SkinAlignText(SkinString(*column, u"textalign")).horizontal) {
                case SkinHAlign::Centre:
                    format = CSkinListCtrl::kFormatCenter;
                    break;
                case SkinHAlign::Right:
                    format = CSkinListCtrl::kFormatRight;
                    break;
                default:
                    break;
            }
            list->AddColumn(ToQ(column->value), SkinInteger(*column, u"width"), format);
        }
    };
    return row;
}

SkinControlKindRow SliderRow() {
    SkinControlKindRow row;
    row.kind = kSkinSlider;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* slider = new CBitmapSlider(context.parent);
        slider->setAccessibleName(ToQ(context.record.name));
        return slider;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* slider = static_cast<CBitmapSlider*>(window);
        const XmlNode& element = context.element;
        // The mere presence of "transcolor" turns transparency on for the slider's pictures and
        // its marks; the magenta default takes effect as a mask only if the attribute is there but
        // yields no colour of its own.
        const bool transparent = SkinPresent(element, u"transcolor");
        const SkinColour colour = SkinColourValue(element, u"transcolor", kSkinMagenta);
        // A picture that cannot be loaded leaves the slider drawing what it has.
        slider->SetChannelPictures(ChildSource(element, u"channel"),
                                   ChildSource(element, u"active"), transparent, colour);
        const QString thumb = ChildSource(element, u"thumb");
        slider->SetThumbPicture(thumb, transparent, colour);
        slider->SetFocusRectangle(false, false);
        // The clip's in and out marks; a skin without them gets the program's brackets.
        for (const XmlNode* mark : element.GetChildren(u"mark")) {
            const std::u16string type = SkinString(*mark, u"type");
            // The type is checked before loading, so a mark of another type costs no file access
            // and cannot fall through to the out mark below.
            const SkinBitmapPtr picture = type == u"in" || type == u"out"
                                              ? LoadBitmapFile(ToQ(SkinString(*mark, u"src")))
                                              : nullptr;
            // A mark whose picture fails to load leaves the look as it was, so the bracket remains
            // where no picture had been set.
            if (picture != nullptr) {
                slider->MarkLook().SetPicture(
                    type == u"in" ? ClipMarkKind::kIn : ClipMarkKind::kOut,
                    transparent ? MaskedImage(*picture, colour) : picture->Image());
            }
        }
        if (SkinBoolean(element, u"range")) {
            slider->SetRangeMode(true);
            // Without a thumb picture there is no width to overhang by.
            const int half = GetBitmapFileSize(thumb).width() / 2;
            // Negative margins of half the thumb's width let the thumb's centre reach both ends of
            // the channel: a thumb 15 pixels wide gives 7 by integer division, hence margins of
            // -7.
            slider->SetMargins(-half, 0, -half, 0);
        }
    };
    return row;
}

SkinControlKindRow SheetRow() {
    SkinControlKindRow row;
    row.kind = kSkinSheet;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        return new CSheetCtrlEx(context.parent);
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* sheet = static_cast<CSheetCtrlEx*>(window);
        // A reload reuses the sheet with the pages it has; adding them again would double
        // every tab.
        if (context.reused && sheet->PageCount() > 0) {
            return;
        }
        for (const XmlNode* element : context.element.GetChildren(u"page")) {
            // Held by a unique_ptr until creation has succeeded, so a page that fails is deleted
            // on continue and gets no tab, while the remaining pages are still tried.
            auto page = std::make_unique<CSkinPropPage>(&context.skin);
            if (!page->CreateIndirect(sheet)) {
                continue;
            }
            CSkinPropPage* created = page.release();  // the sheet is its Qt parent now
            // The page receives its own element written back as XML text and builds its contents
            // from that, before the sheet gets to know it.
            created->LoadSkinText(ToQ(element->GetXML(XmlWriteOptions::Shared())), false);
            created->SetDragRect(0, 0, 0, 0);
            sheet->AddPage(ToQ(SkinString(*element, u"name")), ToQ(SkinString(*element, u"title")),
                           created);
        }
    };
    return row;
}

// A progress bar: its text is the element's text, the percentage follows it unless
// `percent="false"`; `barcolor`, `backcolor`, `textcolor` (over the background) and
// `textbarcolor` (over the bar) replace the system's colours; `textalign` places the text.
SkinControlKindRow ProgressRow() {
    SkinControlKindRow row;
    row.kind = kSkinProgress;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* bar = new CTextProgressCtrl(context.parent);
        bar->setAccessibleName(ToQ(context.record.name));
        return bar;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* bar = static_cast<CTextProgressCtrl*>(window);
        const XmlNode& element = context.element;
        // The system colour value acts as the marker for "not set", so a colour dropped from the
        // skin returns to the system's on the next pass.
        bar->barColour = SkinColourValue(element, u"barcolor", kControlSystemColour);
        bar->backColour = SkinColourValue(element, u"backcolor", kControlSystemColour);
        bar->textColour = SkinColourValue(element, u"textcolor", kControlSystemColour);
        bar->textBarColour = SkinColourValue(element, u"textbarcolor", kControlSystemColour);
        switch (SkinAlignText(SkinString(element, u"textalign")).horizontal) {
            case SkinHAlign::Right:
                bar->textAlign = CTextProgressCtrl::kAlignRight;
                break;
            case SkinHAlign::Centre:
                bar->textAlign = CTextProgressCtrl::kAlignCentre;
                break;
            default:
                // Absent and unrecognised alignments differ: without the attribute the text is
                // centred, but with any value that is neither right nor centre it goes left.
                bar->textAlign = SkinPresent(element, u"textalign")
                                     ? CTextProgressCtrl::kAlignLeft
                                     : CTextProgressCtrl::kAlignCentre;
        }
        // Presence is tested first because a missing attribute must mean true here; only a
        // "percent" that is present and reads as false hides the percentage.
        bar->SetShowPercent(!SkinPresent(element, u"percent") || SkinBoolean(element, u"percent"));
        bar->SetText(ToQ(element.value));
    };
    return row;
}

}  // namespace

// Must run before a skin using these kinds is built, as the table learns of them through these
// calls. The image button builder is called twice, once per kind number, so each kind has its own
// row.
void RegisterSkinControlKinds() {
    CControlKindTable::Register(ImgButtonRow(kSkinImgButton));
    CControlKindTable::Register(ImgButtonRow(kSkinImgCheckBox));
    CControlKindTable::Register(EditRow());
    CControlKindTable::Register(ListRow());
    CControlKindTable::Register(SliderRow());
    CControlKindTable::Register(SheetRow());
    CControlKindTable::Register(TripTimelineRow());
    CControlKindTable::Register(ProgressRow());
    CControlKindTable::Register(CalendarRow());
}
