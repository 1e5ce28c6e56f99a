#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

#include "skin/control_kind_facts.h"
#include "skin/skin_description.h"

class CSkin;
class QWidget;
class XmlNode;

// Everything a row needs to make and set up one control from its element.
struct SkinControlContext {
    const XmlNode& element;           // the "control" element
    const SkinControlRecord& record;  // name, kind, rectangle, visible, notify, tooltip
    QRect rect;                       // the control's rectangle in the parent
    QWidget* parent;                  // the window being built
    CSkin& skin;
    uint32_t id;       // from the kind's id pool
    int previousKind;  // kind of the control element before this one (-1: none)
    bool reused;       // set-up of a window that exists already
};

// One row of the control kind table: how the window of a kind is made. The row names its kind;
// the kind's type name, ids and collection are its facts (control_kind_facts.h). `create` makes
// the window as a child of the parent with the kind's id and text (null: it could not be made,
// the control counts as absent). `setUp` does the kind-specific part; it runs for new and for
// reused windows alike.
struct SkinControlKindRow {
    int kind = 0;  // a kind with facts; a row of any other number is refused
    std::function<QWidget*(const SkinControlContext&)> create;
    std::function<void(QWidget*, const SkinControlContext&)> setUp;
    bool showWhenReused = true;  // a speed gauge is moved but not shown when reused
    // Where the window goes for the element's rectangle (a drop-down list's rectangle also
    // holds its list, so the box itself is shorter); the rectangle itself when not given.
    std::function<QRect(QWidget*, const QRect&)> place;
};

// Kind number -> row. Adding a kind is its line of facts and one call with its row: the id pool,
// the collection and the type name come from the facts, nothing else in the skin changes. A
// kind without a row has no window class yet: its elements count as absent.
class CControlKindTable {
public:
    static void Register(SkinControlKindRow row);
    static const SkinControlKindRow* Find(int kind);
    // For tests: forget the row of one kind.
    static void Unregister(int kind);
};

// Rows of the platform controls that the skin engine itself makes: static (3), radio button,
// group box, push button, check box (10-13), drop-down list (14), date and time pickers
// (15, 16). The table registers them by itself before its first use; calling it again
// changes nothing.
void RegisterPlatformControlKinds();
