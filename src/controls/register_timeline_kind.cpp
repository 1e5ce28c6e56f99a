/*
 * Builds the timeline's row out of two functions: create makes the widget, and setUp reads the
 * control's element and passes the values to the widget's drawer. setUp casts the window without a
 * check, so it must be given a widget that create made. The pictures of bar, segments, markers and
 * cursor are gathered first and handed over in one call, the clip marks one at a time after it.
 */
#include "controls/register_timeline_kind.h"

#include "controls/trip_timeline.h"
#include "foundation/xml_node.h"
#include "skin/picture_helpers.h"
#include "skin/skin_values.h"

namespace {

// A file that does not load gives a null image. The colour counts only when transparent is set.
QImage Picture(const XmlNode& child, bool transparent, SkinColour colour) {
    const SkinBitmapPtr bitmap =
        LoadBitmapFile(QString::fromStdU16String(SkinString(child, u"src")));
    if (!bitmap) {
        return QImage();
    }
    return transparent ? MaskedImage(*bitmap, colour) : bitmap->Image();
}

// The position of the type in the list, or -1; upper and lower case differ.
int IndexOf(const std::u16string& type, std::initializer_list<const char16_t*> names) {
    int i = 0;
    for (const char16_t* name : names) {
        if (type == name) {
            return i;
        }
        ++i;
    }
    return -1;
}

}  // namespace

SkinControlKindRow TripTimelineRow() {
    SkinControlKindRow row;
    row.kind = kSkinTimeline;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* timeline = new CTripTimeline(context.parent);
        timeline->setAccessibleName(QString::fromStdU16String(context.record.name));
        return timeline;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* timeline = static_cast<CTripTimeline*>(window);
        const XmlNode& element = context.element;
        CTripTimelineDrawer& drawer = timeline->Drawer();
        // Blue is the high byte, so 0x26201C is the colour #1C2026.
        drawer.SetBackColour(SkinColourToQColor(SkinColourValue(element, u"backcolor", 0x26201C)));
        if (SkinPresent(element, u"gap")) {
            drawer.SetGap(SkinInteger(element, u"gap"));
        }
        const bool transparent = SkinPresent(element, u"transcolor");
        const SkinColour colour = SkinColourValue(element, u"transcolor", kSkinMagenta);
        CTripTimelineDrawer::Pictures pictures;
        if (const XmlNode* bar = element.GetChild(u"bar")) {
            pictures.bar = Picture(*bar, false, colour);
        }
        for (const XmlNode* segment : element.GetChildren(u"segment")) {
            // The index is the slot in the drawer's array, so the names must stay in its order:
            // "event" is 1 here but 3 among the markers.
            const int kind =
                IndexOf(SkinString(*segment, u"type"), {u"normal", u"event", u"parking"});
            // An unknown type is skipped; of two with the same type the later one wins.
            if (kind >= 0) {
                pictures.segments[static_cast<size_t>(kind)] = Picture(*segment, false, colour);
            }
        }
        for (const XmlNode* marker : element.GetChildren(u"marker")) {
            const int kind = IndexOf(SkinString(*marker, u"type"),
                                     {u"braking", u"acceleration", u"cornering", u"event"});
            if (kind >= 0) {
                pictures.markers[static_cast<size_t>(kind)] = Picture(*marker, transparent, colour);
            }
        }
        if (const XmlNode* cursor = element.GetChild(u"cursor")) {
            pictures.cursor = Picture(*cursor, transparent, colour);
        }
        drawer.SetPictures(std::move(pictures));
        // The clip's in and out marks; a skin without them gets the program's brackets.
        for (const XmlNode* mark : element.GetChildren(u"mark")) {
            const int kind = IndexOf(SkinString(*mark, u"type"), {u"in", u"out"});
            if (kind >= 0) {
                // The index is cast straight to the enum, so the names above must follow its
                // order.
                drawer.MarkLook().SetPicture(static_cast<ClipMarkKind>(kind),
                                             Picture(*mark, transparent, colour));
            }
        }
        timeline->update();
    };
    return row;
}
