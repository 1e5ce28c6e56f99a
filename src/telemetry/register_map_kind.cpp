/*
 * Describes to the skin how a trace map is made and configured. The create step builds the control
 * from the context's parent, rectangle, id and name, and the setUp step then reads its page,
 * drawing switch and pictures from the XML element. setUp casts the window unchecked, so it must
 * receive the CMapCtrl that create made.
 */
#include "telemetry/register_map_kind.h"

#include <QString>

#include "foundation/xml_node.h"
#include "skin/control_kind_table.h"
#include "skin/skin_resources.h"
#include "skin/skin_values.h"
#include "telemetry/map_ctrl.h"

namespace {

// Any type other than the two names, an empty one included, means the background; when several
// images share a slot, the last one decides it.
int PictureIndex(const std::u16string& type) {
    const QString name = QString::fromStdU16String(type);
    if (name.compare(QLatin1String("noconnect"), Qt::CaseInsensitive) == 0) {
        return CMapCtrl::kNoConnection;
    }
    if (name.compare(QLatin1String("nogps"), Qt::CaseInsensitive) == 0) {
        return CMapCtrl::kNoGps;
    }
    return CMapCtrl::kBackground;
}

void SetUpMap(QWidget* window, const SkinControlContext& context) {
    auto* map = static_cast<CMapCtrl*>(window);
    const XmlNode& element = context.element;
    const std::u16string src = SkinString(element, u"src");
    if (IsSkinUrl(src)) {
        map->SetAddress(QString::fromStdU16String(src));
    } else if (!src.empty()) {
        // A source that names no document leaves the map's page as it was.
        if (const char16_t* page = FindDocument(src)) {
            map->SetHtml(QString::fromUtf16(page));
        }
    }
    map->drawLine = SkinBoolean(element, u"drawline");
    for (const XmlNode* image : element.GetChildren(u"image")) {
        map->SetPicture(PictureIndex(SkinString(*image, u"type")),
                        QString::fromStdU16String(SkinString(*image, u"src")));
    }
}

}  // namespace

void RegisterMapControlKind() {
    SkinControlKindRow row;
    row.kind = kSkinMap;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* map = new CMapCtrl(context.parent);
        if (!map->Create(QString::fromStdU16String(context.record.name), false, context.rect,
                         context.parent, context.id)) {
            // The caller sees only null, so the unplaced control must be deleted here.
            delete map;
            return nullptr;
        }
        return map;
    };
    row.setUp = SetUpMap;
    CControlKindTable::Register(std::move(row));
}
