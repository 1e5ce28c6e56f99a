/*
 * One skin description is loaded twice into the same window, and the players it creates are
 * inspected after each load. The first pass checks placement, graph slots and viewers, and the
 * second checks that the same player object comes back with unchanged counts. The player kind has
 * to be registered before the first load, because the description refers to it by type name.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "controls/vrk_viewer.h"
#include "playback/register_player_kind.h"
#include "playback/vrk_player.h"
#include "recording_fixture.h"
#include "skin/control_kind_table.h"
#include "skin/skin.h"
#include "skin/skin_description.h"

namespace {

using PlayerKindTest = RecordingFixture;

// The player sits in a group at (10, 20); its views are placed like the player itself, in the
// group's rectangle, whatever alignment they name themselves.
const QString kDescription = QStringLiteral(
    "<skin width='500' height='400'>"
    "<group x='10' y='20' width='400' height='300'>"
    "<control name='vrkplayer' type='vrkplayer' x='0' y='0' width='400' height='200' "
    "visible='true' separate='true'>"
    "<view name='front' x='0' y='0' width='200' height='100' visible='true'/>"
    "<view name='rear' align='right' x='200' y='0' width='200' height='100'/>"
    "<view name='third' x='0' y='100' width='50' height='50' visible='true'/>"
    "</control>"
    "<control name='right' type='vrkplayer' align='right' width='100' height='80'>"
    "<view name='only' width='100' height='80' visible='true'/>"
    "</control>"
    "</group>"
    "</skin>");

TEST_F(PlayerKindTest, DescriptionsCreateThePlayerWithItsGraphsAndViews) {
    RegisterPlayerControlKind();
    RegisterPlayerControlKind();  // twice changes nothing
    ASSERT_NE(CControlKindTable::Find(kSkinVrkPlayer), nullptr);

    QWidget window;
    CSkin skin;
    SkinRootProps props;
    ASSERT_TRUE(skin.LoadText(kDescription, props, &window, false));

    // The cast gives null both when no control has this name and when the control is of another
    // class, so the assertion below covers both.
    auto* player =
        qobject_cast<CVrkPlayer*>(skin.FindControl(kSkinVrkPlayer, QStringLiteral("vrkplayer")));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->windowTitle(), QStringLiteral("CVrkPlayer"));
    EXPECT_EQ(player->geometry(), QRect(10, 20, 400, 200));
    EXPECT_TRUE(player->IsSeparate());
    // A player marked separate has two graphs here, while the one without that attribute, further
    // down, has one.
    EXPECT_EQ(player->GetGraphCount(), 2);
    ASSERT_EQ(player->GetViewerCount(), 2);  // the third view finds no room
    EXPECT_EQ(player->ViewerName(0), QStringLiteral("front"));
    EXPECT_EQ(player->GetViewerRect(0), QRect(10, 20, 200, 100));
    // The group's left edge plus the view's own x gives 10 + 200 = 210.
    EXPECT_EQ(player->GetViewerRect(1), QRect(210, 20, 200, 100));
    EXPECT_TRUE(player->IsViewerVisible(0));
    // The rear view has no visible attribute, and a view without one starts hidden.
    EXPECT_FALSE(player->IsViewerVisible(1));
    EXPECT_EQ(player->Viewer(0)->geometry(), QRect(10, 20, 200, 100));

    auto* right =
        qobject_cast<CVrkPlayer*>(skin.FindControl(kSkinVrkPlayer, QStringLiteral("right")));
    ASSERT_NE(right, nullptr);
    EXPECT_FALSE(right->IsSeparate());
    EXPECT_EQ(right->GetGraphCount(), 1);
    // Right alignment counts from the group's right edge: 10 + 400 - 100 = 310.
    EXPECT_EQ(right->geometry(), QRect(310, 20, 100, 80));
    // This view names neither a position nor an alignment, yet it lands at 310 because it takes
    // over the player's right alignment.
    EXPECT_EQ(right->GetViewerRect(0), QRect(310, 20, 100, 80));

    // Building the window again reuses the players: no more slots, no more viewers.
    ASSERT_TRUE(skin.LoadText(kDescription, props, &window, true));
    // Comparing addresses shows that the control was kept, not replaced by an equal one; the
    // checks through the old pointer below rely on that.
    EXPECT_EQ(skin.FindControl(kSkinVrkPlayer, QStringLiteral("vrkplayer")), player);
    EXPECT_EQ(player->GetGraphCount(), 2);
    EXPECT_EQ(player->GetViewerCount(), 2);
}

}  // namespace
