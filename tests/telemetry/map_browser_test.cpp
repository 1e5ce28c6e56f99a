/*
 * Checks the browser widget the telemetry map sits on, along with the rules that pick Chromium
 * start-up switches and tell software OpenGL renderers from GPUs. The switch and renderer tests
 * are plain tables and need no web page. The browser tests share a fixture: a host widget records
 * the notifications its child browser sends through window messages, and scripts evaluated in the
 * page show what arrived there. Page work is asynchronous, so a test first waits for a document
 * and then calls into it or counts its results.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineView>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "map_test_support.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "telemetry/simple_browser.h"
#include "telemetry/web_engine_setup.h"

namespace {

// The result is the existing text with the missing switches appended, sandbox before GPU. A switch
// already present is not repeated, and the old text stays as it was, down to a trailing blank.
// Platform options after a colon do not matter: "offscreen:fontengine=freetype" counts as
// offscreen.
TEST(WebEngineFlagsTest, SandboxGoesOffOnlyForRootAndGpuOnlyWithoutDisplay) {
    struct Case {
        std::string existing;
        bool root;
        std::string platform;
        std::string flags;
    } cases[] = {
        {"", false, "", ""},
        {"", false, "xcb", ""},
        {"", false, "offscreen", "--disable-gpu"},
        {"", true, "", "--no-sandbox"},
        {"", true, "offscreen", "--no-sandbox --disable-gpu"},
        {"", true, "offscreen:fontengine=freetype", "--no-sandbox --disable-gpu"},
        {"", true, "minimal", "--no-sandbox --disable-gpu"},
        {"--lang=ko", false, "wayland", "--lang=ko"},
        {"--lang=ko", true, "xcb", "--lang=ko --no-sandbox"},
        {"--no-sandbox", true, "offscreen", "--no-sandbox --disable-gpu"},
        {"--disable-gpu --no-sandbox ", true, "offscreen", "--disable-gpu --no-sandbox "},
        // A longer switch that begins with the same letters is another switch.
        {"--no-sandbox-foo", true, "", "--no-sandbox-foo --no-sandbox"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebEngineChromiumFlags(c.existing, c.root, c.platform), c.flags)
            << "existing '" << c.existing << "' root " << c.root << " platform " << c.platform;
    }
    // Pages drawn in software need no GPU process either.
    EXPECT_EQ(WebEngineChromiumFlags("", false, "xcb", true), "--disable-gpu");
    // The software-drawing request must not add a second copy of a switch that is already there.
    EXPECT_EQ(WebEngineChromiumFlags("--disable-gpu", false, "xcb", true), "--disable-gpu");
}

// An empty renderer name counts as software. The AMD row holds "LLVM" in its driver text yet is a
// GPU, so matching on that word alone would be wrong.
TEST(WebEngineFlagsTest, SoftwareRasterisersAreToldFromGpus) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSoftwareGlRenderer(c.renderer), c.software) << c.renderer;
    }
}

// Collects what the browser reports to its parent; answers 1 (cancel) for addresses that
// contain `cancel`.
class NotifyRecorder : public QWidget {
public:
    // Holds its own strings, so a test can read an entry long after the notification was answered.
    struct Entry {
        int code;
        QString url;
        QString text;
        uintptr_t id;
    };
    // The answer travels back in message->result, so it has to be set before the handler returns.
    // Events other than WM_NOTIFY go on to QWidget.
    bool event(QEvent* event) override {
        if (CWindowMessage* message = CWindowMessage::From(event)) {
            if (message->message == WM_NOTIFY) {
                const auto* record = LParamToPointer<const SimpleBrowserNotify>(message->lParam);
                entries.push_back({record->hdr.code, record->url, record->text,
                                   static_cast<uintptr_t>(message->wParam)});
                // The isEmpty() test matters: QString::contains() is true for an empty string, so
                // without it a recorder with no `cancel` text would stop each navigation.
                message->result = record->hdr.code == kBrowserBeforeNavigate && !cancel.isEmpty() &&
                                  record->url.contains(cancel);
                return true;
            }
        }
        return QWidget::event(event);
    }
    // An empty url matches an entry with the right code whatever its address.
    bool Saw(int code, const QString& url = {}) const {
        for (const Entry& e : entries) {
            if (e.code == code && (url.isEmpty() || e.url == url)) {
                return true;
            }
        }
        return false;
    }
    std::vector<Entry> entries;
    QString cancel;
};

class SimpleBrowserTest : public ::testing::Test {
protected:
    // The second Create() must be refused because the browser already exists. Waiting for
    // DocumentReady() lets the tests start from a settled first document, whose notifications are
    // already recorded in host_.entries.
    void SetUp() override {
        host_.resize(300, 200);
        host_.show();
        browser_ = new SimpleBrowser(&host_);
        ASSERT_TRUE(browser_->Create(true, QRect(0, 0, 300, 200), &host_, 0xE900));
        EXPECT_FALSE(browser_->Create(true, QRect(0, 0, 300, 200), &host_, 0xE900));
        ASSERT_TRUE(WaitFor([&]() { return browser_->DocumentReady(); }));
    }

    // DocumentReady() alone could still speak of the document being replaced, so the wait also
    // looks for the new page's Echo function. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    void LoadRecorder() {
        browser_->LoadHtml(QString::fromUtf8(kRecorderPage));
        ASSERT_TRUE(WaitFor([&]() {
            return browser_->DocumentReady() &&
                   Evaluate(PageOf(browser_->View()), "typeof Echo === 'function'").toBool();
        }));
    }

    // The value the page's function gave back; invalid when no answer came.
    QVariant Call(const QString& name, const QStringList& values, const std::vector<int>& types) {
        // The callback writes to these locals by reference, so it must have run, or be known not
        // to run, before Call() returns. The Evaluate() below settles that.
        bool answered = false;
        QVariant value;
        browser_->CallScript(name, values, types, [&](const QVariant& result) {
            value = result;
            answered = true;
        });
        // Answers come in the order of the calls: once a later evaluation has answered, a call
        // without an answer never ran.
        Evaluate(PageOf(browser_->View()), "0");
        return answered ? value : QVariant();
    }

    // The test strings try to set window.pwned; if it exists, one of them ran as script instead of
    // staying data.
    bool Pwned() {
        return Evaluate(PageOf(browser_->View()), "typeof window.pwned !== 'undefined'").toBool();
    }

    NotifyRecorder host_;
    SimpleBrowser* browser_ = nullptr;
};

TEST_F(SimpleBrowserTest, ReportsTopLevelNavigationToItsParent) {
    TestHttpServer server;
    server.Route("/page", {200, {}, kRecorderPage, 0});
    server.Route("/cancelled", {200, {}, kRecorderPage, 0});
    // Drops the notifications from the first document, which would otherwise appear in the ordered
    // list of codes below.
    host_.entries.clear();
    const QString url = server.Url("/page");
    browser_->Navigate(url);
    // The state changes inside Navigate() itself; no events have been processed yet at this point.
    EXPECT_FALSE(browser_->DocumentReady());
    EXPECT_TRUE(browser_->IsNavigatingTo(url));
    ASSERT_TRUE(WaitFor([&]() { return host_.Saw(kBrowserDocumentComplete, url); }));
    EXPECT_TRUE(browser_->DocumentReady());
    EXPECT_FALSE(browser_->IsNavigatingTo(url));
    EXPECT_TRUE(WaitFor([&]() { return host_.Saw(kBrowserTitleChange); }));

    std::vector<int> codes;
    for (const NotifyRecorder::Entry& e : host_.entries) {
        // wParam carries the control id that the fixture gave to Create().
        EXPECT_EQ(e.id, 0xE900u);
        // Progress, title and status notifications have no fixed number or place, so they are kept
        // out of the order check.
        if (e.code != kBrowserProgressChange && e.code != kBrowserTitleChange &&
            e.code != kBrowserStatusTextChange) {
            codes.push_back(e.code);
        }
    }
    const std::vector<int> expected = {kBrowserBeforeNavigate, kBrowserDownloadBegin,
                                       kBrowserDownloadComplete, kBrowserNavigateComplete,
                                       kBrowserDocumentComplete};
    EXPECT_EQ(codes, expected);
    EXPECT_TRUE(host_.Saw(kBrowserBeforeNavigate, url));
    EXPECT_TRUE(host_.Saw(kBrowserProgressChange));
    QString title;
    // Keeps the last title reported, as an earlier notification may carry another text before the
    // page's own title is known.
    for (const NotifyRecorder::Entry& e : host_.entries) {
        if (e.code == kBrowserTitleChange) {
            title = e.text;
        }
    }
    EXPECT_EQ(title, "recorder");

    // A non-zero answer to the first notification stops the navigation.
    host_.cancel = "/cancelled";
    browser_->Navigate(server.Url("/cancelled"));
    ASSERT_TRUE(
        WaitFor([&]() { return host_.Saw(kBrowserBeforeNavigate, server.Url("/cancelled")); }));
    // A request that must not happen gives nothing to wait for, so the test allows a fixed time in
    // which it could have arrived.
    QTest::qWait(300);
    EXPECT_EQ(server.Requests("/cancelled"), 0);
}

TEST_F(SimpleBrowserTest, ValuesReachThePageAsDataLastValueFirst) {
    LoadRecorder();
    // Would close a string literal, an array and a call if pasted into script text unescaped; the
    // next string would end a script element instead.
    const QString hostile = QStringLiteral("\"]);window.pwned=1;//");
    const QString closing = QStringLiteral("</script><script>window.pwned=2</script>");
    // U+2028 and U+2029 are line separators that older JavaScript did not accept inside string
    // literals. The rest are line breaks, a backslash, a quote and template-literal characters.
    const QString lines = QString::fromUtf16(u"a\u2028b\u2029c\nd\re\\'`${x}\u0000");
    // Korean letters plus a character outside the basic plane, which takes two UTF-16 units and
    // must not be split.
    const QString wide = QString::fromUtf16(u"\uc9c0\ub3c4 \U0001F697");
    // Values and types pair up by index, but the page gets them back to front: of the seven,
    // `wide` becomes list[0] and `hostile` list[6].
    const QVariant result = Call("Echo", {hostile, "2.5", "-7", "false", closing, lines, wide},
                                 {kScriptText, kScriptDouble, kScriptInt, kScriptBool, kScriptText,
                                  kScriptText, kScriptText});
    const QVariantList list = result.toList();
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list[0].toString(), wide);
    EXPECT_EQ(list[1].toString(), lines);
    EXPECT_EQ(list[2].toString(), closing);
    EXPECT_EQ(list[3].toBool(), false);
    // toBool() would also give false for the text "false", so the type is checked to show that a
    // real boolean arrived.
    EXPECT_EQ(list[3].typeId(), QMetaType::Bool);
    EXPECT_EQ(list[4].toInt(), -7);
    EXPECT_EQ(list[5].toDouble(), 2.5);
    EXPECT_EQ(list[6].toString(), hostile);
    EXPECT_FALSE(Pwned());
}

TEST_F(SimpleBrowserTest, CallsThatCannotBeMadeEndSilently) {
    LoadRecorder();
    // Some rows fail before any script is built, such as "12abc" as an integer; others, such as
    // "Throws", fail inside the page. The caller sees the same in both cases: no usable value.
    struct Case {
        QString name;
        QStringList values;
        std::vector<int> types;
    } cases[] = {
        {"Echo\"];window.pwned=3;//", {}, {}},                // a name is only ever a name
        {"Missing", {"1"}, {kScriptDouble}},                  // no such function
        {"Throws", {}, {}},                                   // the page's error stays there
        {"Echo", {"1);window.pwned=4;(1"}, {kScriptDouble}},  // not a number
        {"Echo", {"12abc"}, {kScriptInt}},
        {"Echo", {"1", "2"}, {kScriptDouble}},  // types and values disagree
        {"Echo", {"1"}, {99}},                  // no such type
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QVariant result = Call(c.name, c.values, c.types);
        // Either an invalid or a null QVariant is accepted as "no value".
        EXPECT_FALSE(result.isValid() && !result.isNull()) << result.toString().toStdString();
    }
    EXPECT_FALSE(Pwned());
    // Checks the builder directly: a value that does not parse as its type gives empty text, not a
    // call with a default number.
    EXPECT_TRUE(SimpleBrowser::ScriptCallText("Echo", {"x"}, {kScriptDouble}).isEmpty());
    // The page still answers afterwards.
    EXPECT_EQ(Call("Echo", {"1e3"}, {kScriptDouble}).toList().value(0).toDouble(), 1000.0);
}

TEST_F(SimpleBrowserTest, WritesWaitForTheDocumentAndAppend) {
    // Clear() puts the browser back to not ready, so the next two writes come before a document
    // exists and have to be held until it does.
    browser_->Clear();
    EXPECT_FALSE(browser_->DocumentReady());
    browser_->Write("<p id='a'>one</p>");
    browser_->Write("<p id='b'>two</p>");
    ASSERT_TRUE(WaitFor([&]() {
        return Evaluate(PageOf(browser_->View()),
                        "document.getElementById('b') !== null && "
                        "document.getElementById('a') !== null")
            .toBool();
    }));
    // This write meets a finished document. A count of three shows that it was added and did not
    // replace the first two paragraphs.
    browser_->Write("<p id='c'>three</p>");
    EXPECT_TRUE(WaitFor([&]() {
        return Evaluate(PageOf(browser_->View()), "document.querySelectorAll('p').length === 3")
            .toBool();
    }));
}

}  // namespace
