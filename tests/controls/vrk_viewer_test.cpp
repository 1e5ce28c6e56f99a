#include "controls/vrk_viewer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

// What lies over a viewer: later siblings and later siblings of its parents, shown, where they
// overlap it; earlier, hidden and separate windows do not count.
TEST(VrkViewerTest, RegionUnderWidgetsAboveCountsWhatIsStackedOverIt) {
    QWidget window;
    window.resize(400, 300);
    auto* below = new QLabel(&window);  // made first: under the player
    below->setGeometry(0, 0, 400, 300);
    auto* player = new QWidget(&window);
    player->setGeometry(10, 10, 300, 200);
    auto* viewer = new CVrkViewer(player);
    viewer->setGeometry(20, 20, 200, 100);  // (30, 30) .. (230, 130) in the window
    auto* inset = new CVrkViewer(player);
    inset->setGeometry(150, 80, 60, 30);  // over the viewer's lower right
    auto* hidden = new QLabel(player);
    hidden->setGeometry(20, 20, 50, 50);
    hidden->hide();
    auto* text = new QLabel(QStringLiteral("12:00"), &window);  // over the player, partly off it
    text->setGeometry(200, 100, 100, 50);
    auto* tip = new QWidget(&window, Qt::ToolTip);  // a window of its own
    tip->setGeometry(30, 30, 40, 40);
    window.show();
    tip->show();

    QRegion expected(QRect(130, 60, 60, 30));  // the inset, in the viewer's coordinates
    expected += QRect(170, 70, 30, 30);        // the text, cut to the viewer
    EXPECT_EQ(RegionUnderWidgetsAbove(viewer), expected);
    EXPECT_TRUE(RegionUnderWidgetsAbove(inset).intersects(QRect(40, 10, 20, 20)));  // the text
    EXPECT_TRUE(RegionUnderWidgetsAbove(text).isEmpty());

    inset->hide();
    text->raise();
    below->raise();  // now over everything
    EXPECT_EQ(RegionUnderWidgetsAbove(viewer), QRegion(viewer->rect()));
}
