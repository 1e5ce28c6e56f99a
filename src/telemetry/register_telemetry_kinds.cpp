/*
 * Describes to the skin how the speed gauge and the G-sensor graph are made. Both create steps
 * parent the new widget to the context's parent and keep the control's name as its window title.
 * Only the gauge has a setUp step, which passes colours and cell pictures from the XML element to
 * it.
 */
#include "telemetry/register_telemetry_kinds.h"

#include <QString>

#include "foundation/xml_node.h"
#include "skin/control_kind_table.h"
#include "skin/skin_values.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/speed_ctrl.h"

namespace {

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The pictures of one "number" or "unit" child: its file and cell size.
struct CellPictures {
    QString path;
    int width = 0;
    int height = 0;
};

CellPictures ReadCellPictures(const XmlNode& child) {
    return {Text(SkinString(child, u"src")), SkinInteger(child, u"width"),
            SkinInteger(child, u"height")};
}

SkinControlKindRow SpeedRow() {
    SkinControlKindRow row;
    row.kind = kSkinSpeed;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* gauge = new CSpeedCtrl(context.parent);
        gauge->setWindowTitle(Text(context.record.name));
        return gauge;
    };
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* gauge = static_cast<CSpeedCtrl*>(window);
        const XmlNode& element = context.element;
        gauge->SetBackColor(SkinColourValue(element, u"backcolor", 0));
        // One transparent colour serves digits and units alike, magenta when the element gives
        // none.
        const COLORREF transparent = SkinColourValue(element, u"transcolor", kSkinMagenta);
        // Without this child the gauge keeps the digits it has; a new gauge has none and paints
        // only its background there.
        if (const XmlNode* number = element.GetChild(u"number")) {
            const CellPictures digits = ReadCellPictures(*number);
            gauge->SetDigitImages(digits.path, digits.width, digits.height, transparent);
        }
        if (const XmlNode* unit = element.GetChild(u"unit")) {
            const CellPictures units = ReadCellPictures(*unit);
            // The gauge aligns the unit with the bottom of the digits, so both heights matter:
            // digits 40 high and units 12 high put the unit at y = 28.
            gauge->SetUnitImages(units.path, units.width, units.height, transparent);
        }
    };
    // A gauge that a reload names again keeps its own visibility until the owner decides.
    row.showWhenReused = false;
    return row;
}

SkinControlKindRow GraphRow() {
    SkinControlKindRow row;
    row.kind = kSkinGraph;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* graph = new CGSensorGraph(context.parent);
        graph->setWindowTitle(Text(context.record.name));
        return graph;
    };
    // No setUp is set, as nothing is read from the graph's element here.
    return row;
}

}  // namespace

void RegisterTelemetryControlKinds() {
    CControlKindTable::Register(SpeedRow());
    CControlKindTable::Register(GraphRow());
}
