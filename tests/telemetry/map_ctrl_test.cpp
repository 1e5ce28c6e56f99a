/*
 * Checks a map control that keeps a track of timed points and draws it by calling functions inside
 * a web page. Tests that need a page load a recorder page, which collects the calls it gets in an
 * array; the fixture reads that array back as JSON and compares names and numbers. Loads are
 * posted and the browser answers in its own time, so a test either delivers the posted events by
 * hand to look at the state in between, or polls with WaitFor. The connection is a flag in the
 * fixture, reached through a static probe, and pages given by address come from a test server that
 * counts requests.
 */
#include "telemetry/map_ctrl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWidget>
#include <memory>
#include <vector>

#include "map_test_support.h"
#include "skin/control_kind_table.h"
#include "skin/skin.h"
#include "skin/skin_resources.h"
#include "telemetry/register_map_kind.h"
#include "telemetry/simple_browser.h"

namespace {

// The host widget is the parent of the maps made here, so the tests handle plain pointers and
// delete a map themselves only when they need it gone early.
class MapCtrlTest : public ::testing::Test {
protected:
    // The probe is static and captures this fixture, so it has to be in place before the first map
    // is made and must be taken out again in TearDown.
    void SetUp() override {
        CMapCtrl::SetConnectionProbe([this]() { return connected_; });
        host_ = std::make_unique<QWidget>();
        host_->resize(420, 320);
        host_->show();
        ASSERT_TRUE(dir_.isValid());
    }
    // The host goes first and takes its child maps along. Only then is the probe emptied, so no
    // map is left that could ask a probe whose fixture is about to disappear.
    void TearDown() override {
        host_.reset();
        CMapCtrl::SetConnectionProbe({});
    }

    // Creates the map visible, which gives it a web view from the start; a test of a hidden map
    // has to call Create itself. The failure check is EXPECT, as the ASSERT macros of GoogleTest
    // only work in functions returning void.
    CMapCtrl* MakeMap() {
        auto* map = new CMapCtrl(host_.get());
        EXPECT_TRUE(map->Create("trace_map", true, QRect(10, 10, 400, 300), host_.get(), 0xE600));
        return map;
    }

    // Needs a map whose view already exists. A map created hidden has none until it is first
    // shown.
    QWebEnginePage* Page(CMapCtrl* map) { return PageOf(map->Browser()->View()); }

    // The map with the recording page, ready for calls.
    CMapCtrl* MakeRecordingMap() {
        CMapCtrl* map = MakeMap();
        map->SetHtml(QString::fromUtf8(kRecorderPage));
        // Both conditions are needed: a page given as text counts as loaded once the posted
        // request is handled, while its document may still be on the way.
        EXPECT_TRUE(WaitFor([&]() { return map->Loaded() && map->Browser()->DocumentReady(); }));
        // Asks the page itself whether its script has run, so that a test's first call finds the
        // recorder in place.
        EXPECT_TRUE(WaitFor(
            [&]() { return Evaluate(Page(map), "typeof calls !== 'undefined'").toBool(); }));
        return map;
    }

    // Each entry is an array with the function's name first and its arguments after it. The page
    // turns the whole list into one string; if there is no text to parse yet, the result is an
    // empty array, so the size can be polled.
    QJsonArray Calls(CMapCtrl* map) {
        const QString json = Evaluate(Page(map), "JSON.stringify(calls)").toString();
        return QJsonDocument::fromJson(json.toUtf8()).array();
    }

    // The default of 60 by 40 is smaller than the map, which lets a test tell a centred picture
    // from the background around it. The file lives in the temporary directory and goes away with
    // the fixture.
    QString Bmp(const QString& name, QColor colour, int width = 60, int height = 40) {
        QString path = dir_.filePath(name);
        EXPECT_TRUE(WriteSolidBmp(path, width, height, colour));
        return path;
    }

    // Measures in the pixels of the grabbed image, not in widget units, so the middle is also
    // right on a scaled display.
    static QColor CentreColour(QWidget* widget) {
        const QImage shot = widget->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }

    // Timer steps run every half second.
    static void WaitTicks(int ticks) { QTest::qWait(ticks * CMapCtrl::kTimerPeriodMs + 150); }

    // Read anew at each probe call, so a test can drop or restore the connection in the middle of
    // its run.
    bool connected_ = true;
    std::unique_ptr<QWidget> host_;
    QTemporaryDir dir_;
};

// Holds the arguments alone; the caller prepends the function's name to get the shape of one entry
// of Calls().
QJsonArray Numbers(std::initializer_list<double> values) {
    QJsonArray array;
    for (double v : values) {
        array.push_back(v);
    }
    return array;
}

// --- track bookkeeping (no page needed) -------------------------------------------------

TEST(MapTrackTest, PointsOfOneTimeKeepTheFirstAndIndexAtFindsThePointShown) {
    CMapCtrl map;
    EXPECT_EQ(map.IndexAt(500), 0u);  // no points
    map.AddPoint(1000, 37.0, 127.0);
    map.AddPoint(1000, 38.0, 128.0);  // same time: dropped
    map.AddPoint(2000, 37.1, 127.1);
    map.AddPoint(3000, 37.2, 127.2);
    ASSERT_EQ(map.Points().size(), 3u);
    EXPECT_EQ(map.Points()[0].latitude, 37.0);
    EXPECT_EQ(map.Points()[0].longitude, 127.0);

    // With points at 1000, 2000 and 3000 ms the answer is the last point not later than the time
    // asked for: 1999 still gives 0 and 2000 gives 1. Times before the first point give 0, times
    // past the last one give 2.
    struct Case {
        unsigned ms;
        size_t index;
    } cases[] = {
        {0, 0},    {999, 0},  {1000, 0},  {1999, 0},        {2000, 1},
        {2999, 1}, {3000, 2}, {99999, 2}, {0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.IndexAt(c.ms), c.index) << "at " << c.ms;
    }

    CMapCtrl copy;
    copy.CopyTrackFrom(map);
    copy.AddPoint(2000, 0, 0);  // the copy knows the times too
    EXPECT_EQ(copy.Points().size(), 3u);
    map.Reset();
    EXPECT_TRUE(map.Points().empty());
    map.AddPoint(1000, 1.0, 2.0);  // a time from before the reset is new again
    EXPECT_EQ(map.Points().size(), 1u);
}

TEST(MapTrackTest, NegativeTimesCompareAsLargeUnsignedNumbers) {
    CMapCtrl map;
    map.AddPoint(0, 1, 1);
    map.AddPoint(-5, 2, 2);  // 0xFFFFFFFB as an unsigned time
    // -5 reads as 4294967291, far later than 100, so the point at 0 is the one shown. A signed
    // comparison would take -5 as earlier than 100 and give index 1.
    EXPECT_EQ(map.IndexAt(100), 0u);
    EXPECT_EQ(map.IndexAt(0xFFFFFFFFu), 1u);
}

// --- calls into the page ----------------------------------------------------------------

TEST_F(MapCtrlTest, PageReceivesTrackAndPositionLastValueFirst) {
    CMapCtrl* map = MakeRecordingMap();
    map->AddPoint(0, 37.1234567, 127.7654321);
    map->AddPoint(1000, 37.5, 127.25);
    map->AddPoint(2000, -33.8, 151.2);
    map->DrawTrack();
    map->ShowPositionAt(1500);
    map->ShowPositionAt(999);
    map->ShowPositionAt(500000);

    // One DrawPoly and three DrawCurrent. With the page ready, each position goes out as its own
    // call, even though a newer one follows at once.
    ASSERT_TRUE(WaitFor([&]() { return Calls(map).size() == 4; }));
    const QJsonArray calls = Calls(map);
    // Six decimals, from the last point's longitude to the first point's latitude.
    QJsonArray poly = Numbers({151.2, -33.8, 127.25, 37.5, 127.765432, 37.123457});
    // Longitude comes before latitude in each pair, and values are rounded, not cut: 37.1234567
    // arrives as 37.123457.
    poly.prepend("DrawPoly");
    EXPECT_EQ(calls[0].toArray(), poly);
    // 1500 ms lies between the points at 1000 and 2000, so the earlier one is sent, without
    // interpolation. 999 ms gives the first point and 500000 ms the last.
    QJsonArray second = Numbers({127.25, 37.5});
    second.prepend("DrawCurrent");
    EXPECT_EQ(calls[1].toArray(), second);
    QJsonArray first = Numbers({127.765432, 37.123457});
    first.prepend("DrawCurrent");
    EXPECT_EQ(calls[2].toArray(), first);
    QJsonArray last = Numbers({151.2, -33.8});
    last.prepend("DrawCurrent");
    EXPECT_EQ(calls[3].toArray(), last);
    EXPECT_EQ(map->Current(), 2u);
}

TEST_F(MapCtrlTest, ResetCallsThePageOnlyWithDrawLine) {
    CMapCtrl* map = MakeRecordingMap();
    map->AddPoint(0, 1, 2);
    map->drawLine = false;
    map->Reset();
    EXPECT_TRUE(map->Points().empty());
    map->AddPoint(0, 1, 2);
    map->drawLine = true;
    map->Reset();
    EXPECT_TRUE(map->Points().empty());
    map->DrawTrack();  // marks the end of the calls

    // Calls arrive in order, so once the closing DrawPoly is there, everything before it is too.
    // Two entries in all mean that the reset without drawLine sent nothing.
    ASSERT_TRUE(WaitFor([&]() { return Calls(map).size() == 2; }));
    const QJsonArray calls = Calls(map);
    EXPECT_EQ(calls[0].toArray(), QJsonArray({"Reset"}));  // no values
    // A track without points still calls the page, with the name alone and no numbers.
    EXPECT_EQ(calls[1].toArray(), QJsonArray({"DrawPoly"}));
}

TEST_F(MapCtrlTest, TextPageCountsAsLoadedAtOnceAndKeepsEarlyCalls) {
    CMapCtrl* map = MakeMap();
    map->SetHtml(QString::fromUtf8(kRecorderPage));
    map->SetHtml(QString::fromUtf8(kRecorderPage));
    EXPECT_FALSE(map->Loaded());  // the load request is posted
    EXPECT_EQ(map->Address(), "memory://");
    // Delivers the map's posted load request without running the event loop, so the state between
    // the request being handled and the document arriving can be checked.
    QCoreApplication::sendPostedEvents(map, 0);
    EXPECT_TRUE(map->Loaded());
    EXPECT_FALSE(map->Browser()->DocumentReady());  // the browser is still on its way

    // Drawn before the document exists, the track still reaches it.
    map->AddPoint(0, 10, 20);
    map->DrawTrack();
    ASSERT_TRUE(WaitFor([&]() { return Calls(map).size() == 1; }));
    QJsonArray poly = Numbers({20, 10});
    poly.prepend("DrawPoly");
    EXPECT_EQ(Calls(map)[0].toArray(), poly);
}

// A map nobody has looked at has no web view; what it was asked to draw meanwhile reaches the
// page when it is first shown, the newest call of each function in the order they came.
TEST_F(MapCtrlTest, HiddenMapMakesItsViewWhenFirstShownWithTheNewestCalls) {
    auto* map = new CMapCtrl(host_.get());
    // The second argument creates the map hidden, which is what keeps it from making a web view.
    ASSERT_TRUE(map->Create("trace_map", false, QRect(10, 10, 400, 300), host_.get(), 0xE600));
    map->drawLine = true;
    map->SetHtml(QString::fromUtf8(kRecorderPage));
    QCoreApplication::sendPostedEvents(map, 0);
    EXPECT_TRUE(map->Loaded());
    map->AddPoint(0, 10, 20);
    map->AddPoint(1000, 11, 21);
    map->DrawTrack();
    map->ShowPositionAt(0);
    map->ShowPositionAt(1500);
    // Comes after an earlier DrawPoly and DrawCurrent. A newer call has to move to its own place
    // in the order and not take over the old one's, or the new track would reach the page before
    // this Reset.
    map->Reset();
    map->AddPoint(0, 30, 40);
    map->DrawTrack();
    // After the reset the only point is the one at time 0, so all 600 reports mean the same
    // position and should shrink to one DrawCurrent.
    for (int report = 0; report < 600; ++report) {  // a minute of position reports
        map->ShowPositionAt(report * 100);
    }
    // A timer step passes as well, to show that the timer does not make the view for a hidden map.
    WaitTicks(1);
    EXPECT_FALSE(map->Browser()->HasView());

    map->show();
    ASSERT_TRUE(map->Browser()->HasView());
    ASSERT_TRUE(WaitFor([&]() { return map->Browser()->DocumentReady(); }));
    // Waits for at least three calls, so that a surplus one shows up as a wrong size in the check
    // below and not as a timeout.
    ASSERT_TRUE(WaitFor([&]() { return Calls(map).size() >= 3; }));
    const QJsonArray calls = Calls(map);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].toArray(), QJsonArray({"Reset"}));
    QJsonArray poly = Numbers({40, 30});
    poly.prepend("DrawPoly");
    EXPECT_EQ(calls[1].toArray(), poly);
    QJsonArray current = Numbers({40, 30});
    current.prepend("DrawCurrent");
    EXPECT_EQ(calls[2].toArray(), current);
}

TEST_F(MapCtrlTest, TrackDrawnWhileTheLoadWaitsReachesTheNewPage) {
    CMapCtrl* map = MakeMap();
    map->drawLine = true;
    map->SetHtml(QString::fromUtf8(kRecorderPage));
    // The load request is still queued: the track goes to no page yet.
    map->AddPoint(0, 10, 20);
    map->DrawTrack();
    // The load happens only here, after the track was drawn. The track must come through exactly
    // once, neither lost with the old state nor sent twice.
    QCoreApplication::sendPostedEvents(map, 0);
    ASSERT_TRUE(WaitFor([&]() { return Calls(map).size() == 1; }));
    QJsonArray poly = Numbers({20, 10});
    poly.prepend("DrawPoly");
    EXPECT_EQ(Calls(map)[0].toArray(), poly);
}

// An hour at ten fixes a second: the whole track still reaches the page in one call.
TEST_F(MapCtrlTest, LongTrackReachesThePageInOneCall) {
    CMapCtrl* map = MakeRecordingMap();
    constexpr int kPoints = 36000;
    for (int n = 0; n < kPoints; ++n) {
        // A step of 1e-6 degrees still changes the sixth decimal, the last one the page receives.
        map->AddPoint(n * 100, 37.0 + n * 1e-6, 127.0 + n * 1e-6);
    }
    map->DrawTrack();
    // Only a count leaves the page, not the whole list at each poll. Expected are two numbers per
    // point plus the name, 2 * 36000 + 1 = 72001; a track split over several calls would give 0
    // and time out.
    ASSERT_TRUE(WaitFor([&]() {
        return Evaluate(Page(map), "calls.length === 1 ? calls[0].length : 0").toInt() ==
               2 * kPoints + 1;
    }));
    // The track runs from the last point back to the first, so the final argument is the first
    // point's latitude, 37.0.
    EXPECT_NEAR(Evaluate(Page(map), "calls[0][calls[0].length - 1]").toDouble(), 37.0, 1e-9);
}

// --- a page given by address ------------------------------------------------------------

class MapAddressTest : public MapCtrlTest {
protected:
    void SetUp() override {
        MapCtrlTest::SetUp();
        ASSERT_TRUE(server_.Listening());
        server_.Route("/page", {200, {}, kRecorderPage, 0});
        // Sends the browser on to /page, so it finishes at another address than the one the map
        // asked for.
        server_.Route("/redirect", {302, "Location: /page\r\n", {}, 0});
        // Slower than two timer steps, however late a busy machine wakes the test from them.
        server_.Route("/slow", {200, {}, kRecorderPage, 4000});
    }
    // Still running when TearDown deletes the host with its maps, since members are destroyed only
    // after that.
    TestHttpServer server_;
};

TEST_F(MapAddressTest, LoadedOnlyWhenTheBrowserCompletesThatAddress) {
    CMapCtrl* map = MakeMap();
    const QString url = server_.Url("/page");
    map->SetAddress(url);
    map->SetAddress(url);
    map->SetAddress(url);
    QCoreApplication::sendPostedEvents(map, 0);
    // Unlike a page given as text, an address does not count as loaded when the request is
    // handled; the browser has to report it complete.
    EXPECT_FALSE(map->Loaded());
    ASSERT_TRUE(WaitFor([&]() { return map->Loaded(); }));
    EXPECT_EQ(Page(map)->url().toString(), url);
    EXPECT_TRUE(WaitFor([&]() { return map->BrowserShown(); }));
    // Three requests in a row, one load.
    EXPECT_EQ(server_.Requests("/page"), 1);
}

TEST_F(MapAddressTest, AddressWithoutPathMatchesTheBrowsersForm) {
    // The browser asks for the path "/" when the address has none, so the server needs this route.
    server_.Route("/", {200, {}, kRecorderPage, 0});
    CMapCtrl* map = MakeMap();
    QString url = server_.Url("");
    map->SetAddress(url);  // "http://127.0.0.1:port" comes back with a slash
    EXPECT_TRUE(WaitFor([&]() { return map->Loaded(); }));
}

TEST_F(MapAddressTest, RedirectedAddressNeverCountsAsLoaded) {
    CMapCtrl* map = MakeMap();
    map->SetAddress(server_.Url("/redirect"));
    // The browser has to be done at the redirect's target first; before that, a map that is not
    // loaded would prove nothing.
    ASSERT_TRUE(WaitFor(
        [&]() { return map->Browser()->DocumentReady() && Page(map)->url().path() == "/page"; }));
    WaitTicks(2);
    EXPECT_FALSE(map->Loaded());
    EXPECT_FALSE(map->BrowserShown());
    // The exact count is left open: the address never counts as loaded, so asking for it again is
    // not ruled out here.
    EXPECT_GE(server_.Requests("/redirect"), 1);
}

TEST_F(MapAddressTest, SlowPageIsNotStartedOverByTheTimer) {
    CMapCtrl* map = MakeMap();
    map->SetAddress(server_.Url("/slow"));
    // Two steps take a little over a second, well within the four seconds the server holds back
    // its answer. The single request counted at the end shows that neither step began the load
    // again.
    WaitTicks(2);  // two timer steps while the answer is still on its way
    EXPECT_FALSE(map->Loaded());
    ASSERT_TRUE(WaitFor([&]() { return map->Loaded(); }));
    EXPECT_EQ(server_.Requests("/slow"), 1);
}

// --- pictures ---------------------------------------------------------------------------

TEST_F(MapCtrlTest, WithoutConnectionNothingLoadsAndPictureOneShows) {
    // Set before the map is made, so the map never sees a connection until the test gives it one.
    connected_ = false;
    CMapCtrl* map = MakeMap();
    ASSERT_TRUE(map->SetPicture(CMapCtrl::kBackground, Bmp("bg.bmp", Qt::blue, 400, 300)));
    ASSERT_TRUE(map->SetPicture(CMapCtrl::kNoConnection, Bmp("off.bmp", Qt::red)));
    // A picture that cannot be read returns false and leaves its slot empty, so the map behaves as
    // if none had been set.
    EXPECT_FALSE(map->SetPicture(CMapCtrl::kNoGps, dir_.filePath("missing.bmp")));
    EXPECT_FALSE(map->HasNoGpsPicture());
    map->SetHtml(QString::fromUtf8(kRecorderPage));
    QCoreApplication::sendPostedEvents(map, 0);
    // Even a page given as text, which needs no network itself, is held back while the probe
    // reports no connection.
    EXPECT_FALSE(map->Loaded());
    EXPECT_TRUE(WaitFor([&]() { return map->Offline(); }));
    EXPECT_FALSE(map->BrowserShown());
    EXPECT_EQ(CentreColour(map), QColor(Qt::red));
    const QImage shot = map->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::blue));  // the background around it

    map->AddPoint(0, 1, 2);
    map->ShowPositionAt(0);  // offline: the page is not asked
    // Nothing asks for the page again after this. The map has to notice the connection on its own
    // and carry out the load it was asked for earlier.
    connected_ = true;
    ASSERT_TRUE(WaitFor([&]() { return map->Loaded() && map->BrowserShown(); }));
    EXPECT_FALSE(map->Offline());
    map->DrawTrack();
    // One call only: the position shown while offline was dropped and not kept for later, unlike
    // the calls to a map that is merely hidden.
    ASSERT_TRUE(WaitFor([&]() { return Calls(map).size() == 1; }));
    EXPECT_EQ(Calls(map)[0].toArray()[0].toString(), "DrawPoly");
}

TEST_F(MapCtrlTest, RecordingWithoutGpsHidesTheBrowserOnlyWithNoGpsPicture) {
    for (const bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture ? "with a nogps picture" : "without one");
        CMapCtrl* map = MakeRecordingMap();
        if (withPicture) {
            ASSERT_TRUE(map->SetPicture(CMapCtrl::kNoGps, Bmp("nogps.bmp", Qt::green)));
            EXPECT_TRUE(map->HasNoGpsPicture());
        }
        ASSERT_TRUE(WaitFor([&]() { return map->BrowserShown(); }));
        // A plain field, so setting it triggers nothing by itself. The change shows at a later
        // timer step, which is why both branches wait.
        map->hasRecording = true;
        if (withPicture) {
            EXPECT_TRUE(WaitFor([&]() { return !map->BrowserShown(); }));
        } else {
            // Nothing is expected to happen, so there is no condition to poll for; a full timer
            // step has to pass before the check means anything.
            WaitTicks(1);
            EXPECT_TRUE(map->BrowserShown());
        }
        if (withPicture) {
            EXPECT_EQ(CentreColour(map), QColor(Qt::green));
            // GPS points bring the page back.
            map->AddPoint(0, 1, 2);
            EXPECT_TRUE(WaitFor([&]() { return map->BrowserShown(); }));
        }
        // Removed before the next round, or the old map would stay in the host at the same place
        // as the new one.
        delete map;
    }
}

// Right after an open the telemetry is still being read: a track without points only has no
// fix yet, and the picture waits until the read is through without one.
TEST_F(MapCtrlTest, NoGpsPictureWaitsUntilTheReadFinishedWithoutAFix) {
    for (const bool fixCame : {false, true}) {
        SCOPED_TRACE(fixCame ? "a fix came" : "no fix came");
        CMapCtrl* map = MakeRecordingMap();
        ASSERT_TRUE(map->SetPicture(CMapCtrl::kNoGps, Bmp("nogps.bmp", Qt::green)));
        ASSERT_TRUE(WaitFor([&]() { return map->BrowserShown(); }));
        map->hasRecording = true;
        map->SetTelemetryPending(true);
        // Without the pending state, a position report on a track without points hides the browser
        // at once, so this checks that the wait holds there as well as in the timer.
        map->ShowPositionAt(100);  // a position report before the first fix
        WaitTicks(2);
        EXPECT_TRUE(map->BrowserShown());
        EXPECT_NE(CentreColour(map), QColor(Qt::green));
        if (fixCame) {
            map->AddPoint(1, 1, 2);
        }
        // Ending the wait makes the decision on the spot: with a point the browser stays, without
        // one the picture takes its place.
        map->SetTelemetryPending(false);
        EXPECT_EQ(map->BrowserShown(), fixCame) << "at once, not at the next timer step";
        WaitTicks(1);
        EXPECT_EQ(map->BrowserShown(), fixCame);
        if (!fixCame) {
            EXPECT_EQ(CentreColour(map), QColor(Qt::green));
        }
        delete map;
    }
}

TEST_F(MapCtrlTest, PositionWithoutPointsHidesTheShownBrowserAtOnce) {
    CMapCtrl* map = MakeRecordingMap();
    ASSERT_TRUE(map->SetPicture(CMapCtrl::kNoGps, Bmp("nogps.bmp", Qt::green)));
    ASSERT_TRUE(WaitFor([&]() { return map->BrowserShown(); }));
    // hasRecording is not set here. The report alone hides the browser, and the check follows
    // without a wait because no timer step is involved.
    map->ShowPositionAt(100);
    EXPECT_FALSE(map->BrowserShown());
}

// --- the skin's map element -------------------------------------------------------------

TEST_F(MapCtrlTest, SkinElementSetsPageOptionAndPictures) {
    // Has to come before LoadText, which can only build the skin's map elements once their kind is
    // known.
    RegisterMapControlKind();
    const QString background = Bmp("bg.bmp", Qt::blue);
    const QString off = Bmp("off.bmp", Qt::red);
    const QString nogps = Bmp("nogps.bmp", Qt::green);
    const std::u16string page = u"<html><body>page</body></html>";
    std::vector<char16_t> text(page.begin(), page.end());
    // The document is stored with a closing zero, which the copy from the string's range does not
    // include.
    text.push_back(0);
    // Stored in lower case while the skin asks for TestMap.html, so the lookup must not depend on
    // case.
    CSkinResources::Instance().AddDocument(u"testmap.html", std::move(text));

    // Three sources for three outcomes: a document from the skin's resources, a web address, and a
    // name that is found nowhere. The picture types are written in mixed case on purpose of the
    // same check.
    const QString description = QString(R"(<skin x="0" y="0" width="420" height="320">
<control name="pack_map" type="map" x="10" y="10" width="200" height="100"
         src="TestMap.html" drawline="true" visible="true">
  <image type="NoConnect" src="%1"/>
  <image type="nogps" src="%2"/>
  <image type="background" src="%3"/>
</control>
<control name="web_map" type="map" x="10" y="120" width="200" height="100"
         src="http://127.0.0.1:9/map" visible="false"/>
<control name="no_map" type="map" x="220" y="10" width="50" height="50" src="absent.html"/>
</skin>)")
                                    .arg(off, nogps, background);
    CSkin skin;
    SkinRootProps props;
    skin.LoadText(description, props, host_.get(), false);

    auto* packMap = qobject_cast<CMapCtrl*>(skin.FindControl(kSkinMap, "pack_map"));
    ASSERT_NE(packMap, nullptr);
    EXPECT_EQ(packMap->Mode(), CMapCtrl::kHtmlContent);
    EXPECT_TRUE(packMap->drawLine);
    EXPECT_TRUE(packMap->HasNoGpsPicture());
    ASSERT_NE(packMap->PictureAt(CMapCtrl::kNoConnection), nullptr);
    EXPECT_EQ(packMap->PictureAt(CMapCtrl::kNoConnection)->Image().pixelColor(0, 0),
              QColor(Qt::red));
    EXPECT_EQ(packMap->PictureAt(CMapCtrl::kBackground)->Image().pixelColor(0, 0),
              QColor(Qt::blue));
    EXPECT_TRUE(packMap->isVisible());
    EXPECT_EQ(packMap->geometry(), QRect(10, 10, 200, 100));
    // The browser's border lies outside the control.
    EXPECT_EQ(packMap->Browser()->geometry(), QRect(-1, -1, 202, 102));
    packMap->MoveTo(QRect(0, 0, 300, 150));
    EXPECT_EQ(packMap->Browser()->geometry(), QRect(-1, -1, 302, 152));
    EXPECT_EQ(packMap->Browser()->View()->size(), QSize(302, 152));

    auto* webMap = qobject_cast<CMapCtrl*>(skin.FindControl(kSkinMap, "web_map"));
    ASSERT_NE(webMap, nullptr);
    EXPECT_EQ(webMap->Mode(), CMapCtrl::kAddressContent);
    EXPECT_EQ(webMap->Address(), "http://127.0.0.1:9/map");
    // The element has no drawline attribute, so this is the default.
    EXPECT_FALSE(webMap->drawLine);
    EXPECT_FALSE(webMap->isVisible());

    auto* noMap = qobject_cast<CMapCtrl*>(skin.FindControl(kSkinMap, "no_map"));
    ASSERT_NE(noMap, nullptr);
    // A source that cannot be found leaves the map without content and without a load request, but
    // the control itself is still made.
    EXPECT_EQ(noMap->Mode(), CMapCtrl::kNoContent);
    EXPECT_FALSE(noMap->Requested());
    // The resources are one shared instance, so the document would otherwise still be there for
    // the tests that follow.
    CSkinResources::Instance().Clear();
}

}  // namespace
