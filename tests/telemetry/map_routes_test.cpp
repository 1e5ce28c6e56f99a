#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QWidget>
#include <memory>

#include "map_test_support.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/simple_browser.h"

namespace {

// The default skin's page with many recordings' routes on it, as the archive's map shows them.
class MapRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CMapCtrl::SetConnectionProbe([]() { return true; });
        host_ = std::make_unique<QWidget>();
        host_->resize(420, 320);
        host_->show();
        map_ = new CMapCtrl(host_.get());
        ASSERT_TRUE(map_->Create("archive_map", true, QRect(10, 10, 400, 300), host_.get(), 1));
        QFile file(QStringLiteral(TARK_MAP_PAGE));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TARK_MAP_PAGE;
        page_ = QString::fromUtf8(file.readAll());
        map_->SetHtml(page_);
        ASSERT_TRUE(WaitFor([&]() {
            return map_->Loaded() && map_->BrowserShown() &&
                   Evaluate(Page(), "typeof tarkMap !== 'undefined' && tarkMap !== null").toBool();
        }));
    }
    void TearDown() override {
        host_.reset();
        CMapCtrl::SetConnectionProbe({});
    }
    QWebEnginePage* Page() { return PageOf(map_->Browser()->View()); }

    // Two drives side by side: five points east, then three points north.
    static std::vector<CMapCtrl::Route> Drives() {
        CMapCtrl::Route east;
        for (int n = 0; n < 5; ++n) {
            east.push_back({48.10, 11.50 + 0.01 * n});
        }
        CMapCtrl::Route north;
        for (int n = 0; n < 3; ++n) {
            north.push_back({48.12 + 0.01 * n, 11.56});
        }
        return {east, north};
    }

    std::unique_ptr<QWidget> host_;
    CMapCtrl* map_ = nullptr;
    QString page_;
};

TEST_F(MapRoutesTest, RoutesAreDrawnInOrderAndAClickNamesTheRouteAndItsNearestPoint) {
    QSignalSpy clicked(map_, &CMapCtrl::RouteClicked);
    map_->DrawRoutes(Drives());
    ASSERT_TRUE(WaitFor([&]() { return Evaluate(Page(), "tarkRoutes !== null").toBool(); }));
    // Each route is the line shown and the wider one that takes the clicks.
    EXPECT_EQ(Evaluate(Page(), "tarkRoutes.getLayers().length").toInt(), 4);
    EXPECT_NEAR(Evaluate(Page(), "tarkRoutes.getLayers()[2].getLatLngs()[2].lat").toDouble(), 48.14,
                1e-6);
    EXPECT_TRUE(Evaluate(Page(), "tarkMap.getBounds().contains(tarkRoutes.getBounds())").toBool());

    // A click near the second route's middle point, as the map hands it to the line.
    Evaluate(Page(),
             "tarkRoutes.getLayers()[3].fire('click', {latlng: L.latLng(48.1302, 11.5601)})");
    ASSERT_TRUE(WaitFor([&]() { return clicked.count() == 1; }));
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clicked.at(0).at(1).toInt(), 1);
    // The same place again is a new click.
    Evaluate(Page(),
             "tarkRoutes.getLayers()[3].fire('click', {latlng: L.latLng(48.1302, 11.5601)})");
    ASSERT_TRUE(WaitFor([&]() { return clicked.count() == 2; }));

    // A title that names no route of the map is no click.
    Evaluate(Page(), "document.title = 'tark-route 7 0 99'");
    Evaluate(Page(), "document.title = 'tark-route 0 5 100'");
    QTest::qWait(200);
    EXPECT_EQ(clicked.count(), 2);

    // A page loaded anew gets the routes again; an empty list clears them.
    map_->SetHtml(page_);
    ASSERT_TRUE(WaitFor([&]() {
        return Evaluate(Page(), "typeof tarkRoutes !== 'undefined' && tarkRoutes !== null")
            .toBool();
    }));
    map_->DrawRoutes({});
    ASSERT_TRUE(WaitFor([&]() { return Evaluate(Page(), "tarkRoutes === null").toBool(); }));
}

}  // namespace
