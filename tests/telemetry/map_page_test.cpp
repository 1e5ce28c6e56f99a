#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QWebEngineView>
#include <QWidget>
#include <cmath>
#include <memory>

#include "map_test_support.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/simple_browser.h"

namespace {

// The default skin's map page as the skin pack carries it (the map library written in).
QString MapPage() {
    QFile file(QStringLiteral(TARK_MAP_PAGE));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

class MapPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        CMapCtrl::SetConnectionProbe([]() { return true; });
        host_ = std::make_unique<QWidget>();
        host_->resize(420, 320);
        host_->show();
        map_ = new CMapCtrl(host_.get());
        ASSERT_TRUE(map_->Create("trace_map", true, QRect(10, 10, 400, 300), host_.get(), 1));
        map_->drawLine = true;
        const QString page = MapPage();
        ASSERT_FALSE(page.isEmpty()) << TARK_MAP_PAGE;
        map_->SetHtml(page);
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
    QString Text(const QString& script) { return Evaluate(Page(), script).toString(); }

    // A drive of 40 points around a bend.
    void AddDrive() {
        for (int n = 0; n < 40; ++n) {
            const double a = n / 39.0 * 1.5;
            map_->AddPoint(n * 1000, 37.5665 + 0.01 * std::sin(a),
                           126.9780 + 0.015 * (1 - std::cos(a)) + 0.004 * n / 39.0);
        }
    }

    std::unique_ptr<QWidget> host_;
    CMapCtrl* map_ = nullptr;
};

TEST_F(MapPageTest, DrawsTheTrackAndPositionInTheirOrderWithoutTiles) {
    AddDrive();
    map_->DrawTrack();
    map_->ShowPositionAt(25500);
    ASSERT_TRUE(WaitFor([&]() { return Evaluate(Page(), "tarkPosition !== null").toBool(); }));

    // The page turned the reversed values back into the track from first to last point.
    EXPECT_EQ(Evaluate(Page(), "tarkTrack.getLatLngs().length").toInt(), 40);
    const CMapCtrl::DataItem& first = map_->Points().front();
    const CMapCtrl::DataItem& last = map_->Points().back();
    EXPECT_NEAR(Evaluate(Page(), "tarkTrack.getLatLngs()[0].lat").toDouble(), first.latitude, 1e-6);
    EXPECT_NEAR(Evaluate(Page(), "tarkTrack.getLatLngs()[0].lng").toDouble(), first.longitude,
                1e-6);
    EXPECT_NEAR(Evaluate(Page(), "tarkTrack.getLatLngs()[39].lat").toDouble(), last.latitude, 1e-6);
    const CMapCtrl::DataItem& here = map_->Points()[25];
    EXPECT_NEAR(Evaluate(Page(), "tarkPosition.getLatLng().lat").toDouble(), here.latitude, 1e-6);
    EXPECT_NEAR(Evaluate(Page(), "tarkPosition.getLatLng().lng").toDouble(), here.longitude, 1e-6);
    // The view was fitted to the track.
    EXPECT_TRUE(Evaluate(Page(), "tarkMap.getBounds().contains(tarkTrack.getBounds())").toBool());
    EXPECT_GE(Evaluate(Page(), "tarkMap.getZoom()").toInt(), 12);
    // Drawn as vectors, so they are there although no tile came.
    EXPECT_GE(Evaluate(Page(), "document.querySelectorAll('path.leaflet-interactive, path').length")
                  .toInt(),
              2);

    // The attribution the tile service asks for, linked to its copyright page.
    EXPECT_TRUE(Text("document.querySelector('.leaflet-control-attribution').textContent")
                    .contains(QString::fromUtf8("\u00a9 OpenStreetMap contributors")));
    EXPECT_EQ(Text("document.querySelector('.leaflet-control-attribution "
                   "a[href=\"https://www.openstreetmap.org/copyright\"]').textContent"),
              QString::fromUtf8("\u00a9 OpenStreetMap contributors"));
    // The tiles were asked for from the tile service (and stopped by the test).
    bool askedForTiles = false;
    for (const QString& url : TestInterceptor().blocked) {
        askedForTiles = askedForTiles ||
                        (url.startsWith("https://tile.openstreetmap.org/") && url.endsWith(".png"));
    }
    EXPECT_TRUE(askedForTiles);

    QTest::qWait(300);  // let the compositor draw the last frame
    const QImage shot = host_->grab().toImage();
    QDir().mkpath(QStringLiteral(TARK_MAP_SHOT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(TARK_MAP_SHOT_DIR "/map_track.png")));

    map_->Reset();
    EXPECT_TRUE(WaitFor([&]() {
        return Evaluate(Page(), "tarkTrack === null && tarkPosition === null").toBool();
    }));
}

// The moments must not be taken for the position: a braking mark is as red as the position's
// dot, so a moment has a shape of its own, filled with its kind's colour, and the position,
// where it passes a moment, lies above it.
TEST_F(MapPageTest, MomentsAreDiamondsOfTheirKindsColourUnderTheRoundPosition) {
    AddDrive();
    map_->DrawTrack();
    const CMapCtrl::DataItem& braking = map_->Points()[10];
    const CMapCtrl::DataItem& event = map_->Points()[30];
    map_->DrawMarks(
        {{braking.latitude, braking.longitude, 0}, {event.latitude, event.longitude, 3}});
    map_->ShowPositionAt(braking.timeMs);
    ASSERT_TRUE(WaitFor([&]() {
        return Evaluate(Page(), "tarkPosition !== null && tarkMarks !== null").toBool();
    }));
    EXPECT_EQ(Evaluate(Page(), "tarkMarks.getLayers().length").toInt(), 2);
    EXPECT_FALSE(Evaluate(Page(),
                          "tarkMarks.getLayers().some(function (m) { "
                          "return m instanceof L.CircleMarker; })")
                     .toBool())
        << "no moment is a dot like the position";

    QTest::qWait(300);  // let the compositor draw the last frame
    const QImage shot = host_->grab().toImage();
    QDir().mkpath(QStringLiteral(TARK_MAP_SHOT_DIR));
    shot.save(QStringLiteral(TARK_MAP_SHOT_DIR "/map_moments.png"));
    // Where the page draws a point, in the host's pixels (the view lies one pixel beyond the
    // control, which sits at 10, 10).
    const auto colourAt = [&](const CMapCtrl::DataItem& at) {
        const QString script = QStringLiteral(
                                   "(function () { var p = tarkMap.latLngToContainerPoint("
                                   "[%1, %2]); return [p.x, p.y]; })()")
                                   .arg(at.latitude, 0, 'f', 6)
                                   .arg(at.longitude, 0, 'f', 6);
        const QVariantList point = Evaluate(Page(), script).toList();
        EXPECT_EQ(point.size(), 2);
        if (point.size() != 2) {
            return QColor();
        }
        return shot.pixelColor(qRound(point[0].toDouble()) + 9, qRound(point[1].toDouble()) + 9);
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    const QColor eventColour = colourAt(event);
    EXPECT_TRUE(near(eventColour, QColor(0xff, 0xd2, 0x3f))) << eventColour.name().toStdString();
    const QColor positionColour = colourAt(braking);
    EXPECT_TRUE(near(positionColour, QColor(0xe5, 0x32, 0x2d)))
        << positionColour.name().toStdString();
}

TEST_F(MapPageTest, PositionAloneCentresTheMapAndAnEmptyTrackDrawsNothing) {
    map_->AddPoint(0, -33.8688, 151.2093);
    map_->ShowPositionAt(0);
    ASSERT_TRUE(WaitFor([&]() { return Evaluate(Page(), "tarkPosition !== null").toBool(); }));
    EXPECT_NEAR(Evaluate(Page(), "tarkMap.getCenter().lat").toDouble(), -33.8688, 1e-3);
    map_->Reset();
    map_->DrawTrack();  // no points
    EXPECT_TRUE(WaitFor([&]() { return Evaluate(Page(), "tarkTrack === null").toBool(); }));
}

}  // namespace
