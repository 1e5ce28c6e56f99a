/*
 * Builds the table row through which a skin element of the calendar kind becomes a CCalendarCtrl.
 * The row carries two functions: create makes the bare widget, and setUp later reads the element
 * and pushes its colours, names and pictures into the drawer the calendar owns. Colours and names
 * the element leaves out stay as the drawer has them, while the pictures are replaced as one set.
 */
#include "controls/register_calendar_kind.h"

#include "controls/calendar_ctrl.h"
#include "foundation/xml_node.h"
#include "skin/picture_helpers.h"
#include "skin/skin_values.h"

namespace {

// Gives a null image both for an absent child and for a file that cannot be loaded, so callers
// pass on the result of GetChild unchecked.
QImage Picture(const XmlNode* child, bool transparent, SkinColour colour) {
    if (child == nullptr) {
        return QImage();
    }
    const SkinBitmapPtr bitmap =
        LoadBitmapFile(QString::fromStdU16String(SkinString(*child, u"src")));
    if (!bitmap) {
        return QImage();
    }
    return transparent ? MaskedImage(*bitmap, colour) : bitmap->Image();
}

// Leaves the target untouched when the attribute is absent; the 0 default therefore never stands
// in for a missing colour.
void ColourOf(const XmlNode& element, std::u16string_view name, QColor* colour) {
    if (SkinPresent(element, name)) {
        *colour = SkinColourToQColor(SkinColourValue(element, name, 0));
    }
}

// Empty parts are kept, so each name holds its position: "a, b,,c" gives "a", "b", "" and "c".
QStringList Names(const XmlNode& element, std::u16string_view name) {
    QStringList names;
    for (const QString& part :
         QString::fromStdU16String(SkinString(element, name)).split(QLatin1Char(','))) {
        names.push_back(part.trimmed());
    }
    return names;
}

}  // namespace

SkinControlKindRow CalendarRow() {
    SkinControlKindRow row;
    row.kind = kSkinCalendar;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* calendar = new CCalendarCtrl(context.parent);
        calendar->setAccessibleName(QString::fromStdU16String(context.record.name));
        return calendar;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* calendar = static_cast<CCalendarCtrl*>(window);
        const XmlNode& element = context.element;
        CCalendarDrawer& drawer = calendar->Drawer();
        // A reference into the drawer: the calls below write its colours in place.
        CCalendarDrawer::Colours& colours = drawer.GetColours();
        ColourOf(element, u"backcolor", &colours.back);
        ColourOf(element, u"textcolor", &colours.text);
        ColourOf(element, u"othercolor", &colours.otherMonth);
        ColourOf(element, u"drivecolor", &colours.drive);
        ColourOf(element, u"eventcolor", &colours.event);
        ColourOf(element, u"chosencolor", &colours.chosen);
        if (SkinPresent(element, u"months")) {
            drawer.SetMonthNames(Names(element, u"months"));
        }
        if (SkinPresent(element, u"weekdays")) {
            drawer.SetWeekdayNames(Names(element, u"weekdays"));
        }
        const bool transparent = SkinPresent(element, u"transcolor");
        const SkinColour colour = SkinColourValue(element, u"transcolor", kSkinMagenta);
        CCalendarDrawer::Pictures pictures;
        pictures.back = Picture(element.GetChild(u"back"), false, colour);
        // Among days of the same type the last one wins, even if its picture fails to load; other
        // types are skipped.
        for (const XmlNode* day : element.GetChildren(u"day")) {
            const std::u16string type = SkinString(*day, u"type");
            if (type == u"drive") {
                pictures.drive = Picture(day, false, colour);
            } else if (type == u"event") {
                pictures.event = Picture(day, transparent, colour);
            } else if (type == u"chosen") {
                pictures.chosen = Picture(day, transparent, colour);
            }
        }
        pictures.previous = Picture(element.GetChild(u"prev"), transparent, colour);
        pictures.next = Picture(element.GetChild(u"next"), transparent, colour);
        drawer.SetPictures(std::move(pictures));
        calendar->update();
    };
    return row;
}
