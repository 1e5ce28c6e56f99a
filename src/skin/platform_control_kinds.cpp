/*
 * Supplies the rows that tell the control kind table how to make the plain widget kinds: statics,
 * radio buttons, group boxes, push buttons, check boxes, combo boxes and date or time pickers.
 * CSkin::BuildControl calls a row's create for a new control, then setUp for new and reused ones
 * alike, and place where a row has one. Clicks and combo choices leave as command notifications to
 * the parent window. Runs of one kind are recognised by comparing the kind with
 * context.previousKind, so the result depends on the order in which elements are built.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/xml_node.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "skin/control_kind_table.h"
#include "skin/skin_date_time_picker.h"
#include "skin/skin_static.h"
#include "skin/skin_values.h"

namespace {

QString ElementText(const XmlNode& element) {
    return QString::fromStdU16String(element.value);
}

// Gives the horizontal flag only, and left for anything but right or centre; the caller adds the
// vertical flag.
Qt::Alignment TextAlignment(const XmlNode& element) {
    const std::u16string value = SkinString(element, u"textalign");
    switch (SkinAlignText(value).horizontal) {
        case SkinHAlign::Right:
            return Qt::AlignRight;
        case SkinHAlign::Centre:
            return Qt::AlignHCenter;
        default:
            return Qt::AlignLeft;
    }
}

// The radio buttons of one run of radio elements exclude one another; a radio element after
// any other kind starts a new run.
QPointer<QButtonGroup>& CurrentRadioGroup() {
    // One pointer serves the whole process. The group belongs to its parent widget, so the
    // QPointer turns null when that window is destroyed, and RadioRow then starts a new group.
    static QPointer<QButtonGroup> group;
    return group;
}

void ReportClicks(QAbstractButton* button) {
    // The button is sender and context at once, so the connection ends with it and the captured
    // pointer cannot dangle. Qt does not emit clicked for setChecked, so the check set by
    // CheckAtRunStart is not reported to the parent.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button]() { NotifyParentCommand(button, BN_CLICKED); });
}

// A button kind starting a run of its kind is created checked; radio buttons and check boxes
// show it, push buttons and group boxes have no check state.
void CheckAtRunStart(QWidget* window, const SkinControlContext& context) {
    // For a static followed by three radio buttons, the first sees kSkinStatic as its predecessor
    // and is checked; the other two see kSkinRadio and return here.
    if (context.previousKind == context.record.kind) {
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(window); button && button->isCheckable()) {
        button->setChecked(true);
    }
}

SkinControlKindRow StaticRow() {
    SkinControlKindRow row;
    row.kind = kSkinStatic;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* label = new CSkinStatic(context.parent);
        label->setText(ElementText(context.element));
        return label;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* label = static_cast<CSkinStatic*>(window);
        label->SetNotify(context.record.notify);
        label->setAlignment(TextAlignment(context.element) | Qt::AlignTop);
    };
    return row;
}

SkinControlKindRow RadioRow() {
    SkinControlKindRow row;
    row.kind = kSkinRadio;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* radio = new QRadioButton(ElementText(context.element), context.parent);
        // Qt's own auto-exclusion goes by the shared parent, not by runs. With it off, the button
        // group below alone decides which buttons exclude one another.
        radio->setAutoExclusive(false);
        QPointer<QButtonGroup>& group = CurrentRadioGroup();
        // The parent is compared too, because the previous kind is kept across windows: a radio
        // button ending one window may be directly followed by one opening the next. Replacing the
        // pointer does not delete the earlier group, which lives on with its parent.
        if (context.previousKind != kSkinRadio || group.isNull() ||
            group->parent() != context.parent) {
            group = new QButtonGroup(context.parent);
            group->setExclusive(true);
        }
        group->addButton(radio);
        ReportClicks(radio);
        return radio;
    };
    row.setUp = CheckAtRunStart;
    return row;
}

SkinControlKindRow GroupBoxRow() {
    SkinControlKindRow row;
    row.kind = kSkinGroupBox;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* box = new QGroupBox(ElementText(context.element), context.parent);
        // Clicks inside a group box belong to the window under it, as with a frame.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    };
    row.setUp = CheckAtRunStart;
    return row;
}

SkinControlKindRow PushButtonRow() {
    SkinControlKindRow row;
    row.kind = kSkinButton;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* button = new QPushButton(ElementText(context.element), context.parent);
        // Enter in a skinned window must not press whichever button last had the focus.
        button->setAutoDefault(false);
        ReportClicks(button);
        return button;
    };
    row.setUp = CheckAtRunStart;
    return row;
}

SkinControlKindRow CheckBoxRow() {
    SkinControlKindRow row;
    row.kind = kSkinCheckBox;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* box = new QCheckBox(ElementText(context.element), context.parent);
        ReportClicks(box);
        return box;
    };
    row.setUp = CheckAtRunStart;
    return row;
}

SkinControlKindRow ComboBoxRow() {
    SkinControlKindRow row;
    row.kind = kSkinComboBox;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* combo = new QComboBox(context.parent);
        combo->setEditable(false);
        // Qt emits activated only when the user picks an entry, so clearing, filling and selecting
        // in setUp send no CBN_SELCHANGE.
        QObject::connect(combo, &QComboBox::activated, combo,
                         [combo](int) { NotifyParentCommand(combo, CBN_SELCHANGE); });
        return combo;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* combo = static_cast<QComboBox*>(window);
        // A reload reuses the box: its entries are the new description's, not added again.
        combo->clear();
        for (const XmlNode* entry : context.element.GetChildren(u"list")) {
            combo->addItem(QString::fromStdU16String(entry->value));
        }
        // An element without list children leaves the box empty, with nothing selected.
        if (combo->count() > 0) {
            combo->setCurrentIndex(0);
        }
    };
    // The element's height covers the box and its dropped list; the box keeps its own.
    row.place = [](QWidget* window, const QRect& rect) {
        // With a size hint of 24, an element height of 120 gives 24 and a height of 10 stays 10;
        // zero becomes 1, so the box never gets an empty height.
        const int height = std::min(rect.height(), window->sizeHint().height());
        return QRect(rect.left(), rect.top(), rect.width(), std::max(height, 1));
    };
    return row;
}

SkinControlKindRow DateTimeRow(int kind) {
    SkinControlKindRow row;
    row.kind = kind;
    // The kind is captured by value because the lambda is kept in the row and runs long after this
    // call has returned.
    row.create = [kind](const SkinControlContext& context) -> QWidget* {
        return new CSkinDateTimePicker(
            kind == kSkinDate ? CSkinDateTimePicker::Mode::Date : CSkinDateTimePicker::Mode::Time,
            context.parent);
    };
    row.setUp = [](QWidget*, const SkinControlContext&) {};
    return row;
}

}  // namespace

// Has to run before the first window is built: BuildControl leaves out a new control whose kind
// has no row.
void RegisterPlatformControlKinds() {
    CControlKindTable::Register(StaticRow());
    CControlKindTable::Register(RadioRow());
    CControlKindTable::Register(GroupBoxRow());
    CControlKindTable::Register(PushButtonRow());
    CControlKindTable::Register(CheckBoxRow());
    CControlKindTable::Register(ComboBoxRow());
    CControlKindTable::Register(DateTimeRow(kSkinDate));
    CControlKindTable::Register(DateTimeRow(kSkinTime));
}
