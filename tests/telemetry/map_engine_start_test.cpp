#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineView>
#include <QWidget>

#include "map_test_support.h"
#include "telemetry/simple_browser.h"

LoopbackOnlyInterceptor& TestInterceptor() {
    static LoopbackOnlyInterceptor interceptor;
    return interceptor;
}

namespace {

// A program that made its application object without the web engine set-up (as other
// windows' tests do) still gets a browser that starts, also as root.
TEST(MapEngineStartTest, BrowserStartsWithoutTheSetUpBeforeTheApplication) {
    QWidget host;
    host.resize(200, 100);
    host.show();
    auto* browser = new SimpleBrowser(&host);
    ASSERT_TRUE(browser->Create(true, QRect(0, 0, 200, 100), &host, 1));
    browser->LoadHtml("<script>function Add(b, a) { return a + b; }</script>");
    ASSERT_TRUE(WaitFor([&]() { return browser->DocumentReady(); }, 30000));
    bool answered = false;
    double sum = 0;
    browser->CallScript("Add", {"40", "2"}, {kScriptDouble, kScriptDouble},
                        [&](const QVariant& value) {
                            sum = value.toDouble();
                            answered = true;
                        });
    ASSERT_TRUE(WaitFor([&]() { return answered; }));
    EXPECT_EQ(sum, 42.0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
