/*
 * Describes the player control to the skin as one table row with two callbacks, and registers that
 * row. The first callback creates the widget; the second reads the skin element, choosing separate
 * graphs or not and adding one viewer for each "view" child.
 */
#include "playback/register_player_kind.h"

#include <QString>

#include "foundation/xml_node.h"
#include "playback/vrk_player.h"
#include "skin/control_kind_table.h"
#include "skin/picture_helpers.h"
#include "skin/skin_values.h"

namespace {

SkinControlKindRow PlayerRow() {
    SkinControlKindRow row;
    row.kind = kSkinVrkPlayer;
    row.create = [](const SkinControlContext& context) -> QWidget* {
        auto* player = new CVrkPlayer(context.parent);
        player->setWindowTitle(QStringLiteral("CVrkPlayer"));
        return player;
    };
    // The cast is unchecked, so window has to be a widget made by the create callback of this same
    // row.
    row.setUp = [](QWidget* window, const SkinControlContext& context) {
        auto* player = static_cast<CVrkPlayer*>(window);
        const XmlNode& element = context.element;
        player->SetSeparateGraphs(SkinBoolean(element, u"separate"));
        // A view is placed like the player itself (the player's alignment, the player's
        // container); the result is taken as coordinates inside the player.
        for (const XmlNode* view : element.GetChildren(u"view")) {
            // The view supplies its own element, but alignment and container come from the
            // player's record.
            const SkinRect rect =
                SkinElementRect(*view, context.record.align, context.record.container);
            player->AddViewer(QString::fromStdU16String(SkinString(*view, u"name")),
                              SkinRectToQRect(rect), SkinBoolean(*view, u"visible"));
        }
    };
    return row;
}

}  // namespace

void RegisterPlayerControlKind() {
    CControlKindTable::Register(PlayerRow());
}
