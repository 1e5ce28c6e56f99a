/*
 * Builds a small skin with two speed gauges and a graph from a text description, then checks the
 * resulting controls down to single pixels. The control kinds have to be registered before the
 * skin is loaded, and the digit and unit bitmaps have to lie in the current directory by then.
 * LoadText creates the controls for the given window; the test looks them up by kind and name and
 * casts them to their concrete types.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include "displays_fixture.h"
#include "skin/control_kind_table.h"
#include "skin/skin.h"
#include "skin/skin_description.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/register_telemetry_kinds.h"
#include "telemetry/speed_ctrl.h"

namespace {

// Pictures are named relative to the skin folder, the current directory.
class SkinFolder {
public:
    SkinFolder() : previous_(QDir::currentPath()) {
        EXPECT_TRUE(dir_.isValid());
        QDir::setCurrent(dir_.path());
    }
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time dir_ deletes it.
    ~SkinFolder() { QDir::setCurrent(previous_); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

const QString kDescription = QStringLiteral(
    "<skin width='300' height='120'>"
    "<control name='speed' type='speed' x='10' y='5' width='60' height='12' visible='true' "
    "backcolor='#102030' transcolor='#00FF00'>"
    "<number src='digits.bmp' width='8' height='12'/>"
    "<unit src='units.bmp' width='16' height='6'/>"
    "</control>"
    "<control name='plain' type='speed' width='30' height='10'/>"
    "<control name='gsensor' type='graph' x='0' y='30' width='200' height='60' visible='true'/>"
    "</skin>");

}  // namespace

TEST(TelemetryControlKinds, DescriptionsCreateTheGaugeAndTheGraph) {
    SkinFolder folder;
    // Digits 8 x 12 in shades of red, a green (see-through) left column; units grey.
    ASSERT_TRUE(WriteBmp24(QStringLiteral("digits.bmp"), 88, 12, [](int x, int) {
        // The picture is 11 cells of 8 pixels and x / 8 is the cell, so the cell for "1" has red
        // 20, which a pixel check below relies on.
        return x % 8 == 0 ? 0x00FF00u : MakeColorRef(static_cast<uint32_t>(20 * (x / 8)), 0, 0);
    }));
    ASSERT_TRUE(WriteBmp24(QStringLiteral("units.bmp"), 32, 6, [](int, int) { return 0x808080u; }));
    RegisterTelemetryControlKinds();
    RegisterTelemetryControlKinds();  // twice changes nothing
    ASSERT_NE(CControlKindTable::Find(kSkinSpeed), nullptr);
    ASSERT_NE(CControlKindTable::Find(kSkinGraph), nullptr);

    QWidget window;
    CSkin skin;
    SkinRootProps props;
    ASSERT_TRUE(skin.LoadText(kDescription, props, &window, false));
    // Showing a window also shows children that were not explicitly hidden, which is what gives
    // the later isHidden check on the plain gauge its meaning.
    window.show();

    auto* gauge = dynamic_cast<CSpeedCtrl*>(skin.FindControl(kSkinSpeed, QStringLiteral("speed")));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->geometry(), QRect(10, 5, 60, 12));
    EXPECT_EQ(gauge->windowTitle(), QStringLiteral("speed"));
    // The description writes red first, while the stored value has red in the lowest byte: #102030
    // becomes 0x302010.
    EXPECT_EQ(gauge->BackColor(), 0x302010u);
    EXPECT_TRUE(gauge->HasDigitImages());
    EXPECT_TRUE(gauge->HasUnitImages());
    gauge->AddGpsItem({0, 1, 12.0f, 1});
    gauge->ShowAt(0);
    const QImage image = Snapshot(*gauge, QStringLiteral("speed_from_skin"));
    EXPECT_EQ(image.pixel(0, 6), RefToRgb(0x302010));  // the item's transparent colour
    // With 8 pixels to a digit, x = 12 lies in the second cell, the tens of the speed 12.
    EXPECT_EQ(image.pixel(12, 6), RefToRgb(MakeColorRef(20, 0, 0)));  // "1" in the tens
    EXPECT_EQ(image.pixel(30, 9), RefToRgb(0x808080));

    // Without "backcolor", "number" and "unit": black, and no pictures.
    auto* plain = dynamic_cast<CSpeedCtrl*>(skin.FindControl(kSkinSpeed, QStringLiteral("plain")));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->BackColor(), 0u);
    EXPECT_FALSE(plain->HasDigitImages());
    EXPECT_TRUE(plain->isHidden());

    auto* graph =
        dynamic_cast<CGSensorGraph*>(skin.FindControl(kSkinGraph, QStringLiteral("gsensor")));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->geometry(), QRect(0, 30, 200, 60));
    EXPECT_EQ(graph->windowTitle(), QStringLiteral("gsensor"));
    // Laid out for its size on creation: the default value column takes 50 at the right.
    EXPECT_EQ(graph->View().plotRight, 150);
    EXPECT_EQ(graph->View().plotBottom, 60);
    // The lookup by name is case-sensitive.
    EXPECT_EQ(skin.FindControl(kSkinGraph, QStringLiteral("Gsensor")), nullptr);
    EXPECT_GE(skin.FindControlId(kSkinGraph, QStringLiteral("gsensor")), 0xE700u);
}
