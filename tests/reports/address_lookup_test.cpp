// The address lookup against a real HTTP server on this machine's loopback.
#include "reports/address_lookup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <memory>
#include <vector>

#include "common/widget_test_support.h"
#include "platform/message_box.h"
#include "telemetry/gps.h"

namespace {

// Answers each request with `body` (or never, when `answer` is false) and keeps the request
// lines it was sent.
class LoopbackServer {
public:
    // Listens on a port the system picks, so tests can run side by side. The server lives in the
    // test's own thread and reacts to signals, so it answers only while the code under test
    // processes events; a lookup that blocked the thread would get no reply. The lambdas keep this
    // object's address, so it has to stay where it was built.
    LoopbackServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { Read(socket); });
            }
        });
    }

    // The port goes in first and the path last, so percent signs in the path, such as the %s the
    // lookup fills in, are not scanned as place markers.
    QString Url(const QString& pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(pathAndQuery);
    }

    QByteArray body;
    QByteArray status = "200 OK";
    bool answer = true;
    std::vector<QByteArray> requests;

private:
    // Collects bytes per connection, because a request may arrive in several pieces. Nothing is
    // recorded or answered until the blank line that ends the headers is there.
    void Read(QTcpSocket* socket) {
        QByteArray& seen = pending_[socket];
        seen += socket->readAll();
        const qsizetype end = seen.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        requests.push_back(seen.left(seen.indexOf("\r\n")));
        // The request is already recorded at this point, so a test with a silent server can still
        // count what reached it. The connection stays open without a reply.
        if (!answer) {
            return;
        }
        // Content-Length comes from the body's byte count, so an empty body is still a complete
        // answer of length 0 and not a broken transfer.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=UTF-8\r\n" +
                      "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        // Closes after the written bytes have gone out, as the Connection header announced.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

// Takes the place of the message box for as long as it lives: boxes are stored and answered with
// IDOK, so no test waits for a click. The installed handler holds this object's address, and the
// destructor puts the earlier handler back, so recorders must end in the reverse order of their
// creation.
class BoxRecorder {
public:
    BoxRecorder() {
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return IDOK;
        });
    }
    ~BoxRecorder() { SetMessageBoxHandler(previous_); }
    std::vector<MessageBoxRequest> boxes;

private:
    MessageBoxHandler previous_;
};

CGps Seoul() {
    CGps fix;
    fix.latitude = 3733.9800f;
    fix.longitude = 12659.0000f;
    return fix;
}

QByteArray Tagged(const QByteArray& address) {
    return "<GeocodeResponse><status>OK</status><result><formatted_address>" + address +
           "</formatted_address></result></GeocodeResponse>\n";
}

TEST(AddressLookup, AnswersOfTheService) {
    // The address loses its first word when it has several, and blanks at its ends. In the last
    // case 2018 spaces and the 19-byte start tag leave room for 11 bytes of the address before
    // byte 2048, so the end tag falls into the next chunk.
    struct Case {
        QByteArray body;
        QString address;
    } cases[] = {
        {Tagged("Country Street 12"), QStringLiteral("Street 12")},
        {Tagged("Seoul"), QStringLiteral("Seoul")},
        {Tagged("1 \xEC\x84\x9C\xEC\x9A\xB8 \n"), QString::fromUtf8("\xEC\x84\x9C\xEC\x9A\xB8")},
        {"<GeocodeResponse><status>ZERO_RESULTS</status></GeocodeResponse>", QString()},
        {QByteArray(), QString()},
        // Both tags in the second chunk of 2048 bytes.
        {QByteArray(3000, ' ') + Tagged("Country Street 12"), QStringLiteral("Street 12")},
        // The start tag in the first chunk, its end in the next: no address and no box.
        {QByteArray(2048 - 30, ' ') + "<formatted_address>Country Street 12</formatted_address>",
         QString()},
    };
    LoopbackServer server;
    for (const Case& c : cases) {
        server.body = c.body;
        // A new recorder for each case, so a box from one answer cannot be charged to the next.
        BoxRecorder boxes;
        EXPECT_EQ(LookupAddress(server.Url(QStringLiteral("/xml?latlng=%s&language=en")), Seoul()),
                  c.address)
            << c.body.left(80).toStdString();
        // The text after << is evaluated only on failure, when there is a first box to show.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    }
    // Guards front(), which is undefined on an empty vector. The first request belongs to the
    // first case.
    ASSERT_FALSE(server.requests.empty());
    EXPECT_EQ(server.requests.front(), "GET /xml?latlng=37.566333,126.983333&language=en HTTP/1.1");
}

TEST(AddressLookup, FailuresShowTheirBoxAndGiveNoAddress) {
    LoopbackServer server;
    // The body has its address tags renamed, so it holds no address that could hide the failed
    // status.
    server.status = "404 Not Found";
    server.body = Tagged("Country Street 12").replace("formatted_address", "missing");

    // Listening and closing again yields a port number on which nothing listens, so connecting to
    // it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    // The first four URLs share one box: a wrong scheme, no URL at all, no host, and a text of
    // 2057 characters even before the coordinates are filled in. The last two are well formed and
    // fail later, at connecting and at the 404 status.
    struct Case {
        QString url;
        QString box;  // its text begins so
    } cases[] = {
        {QStringLiteral("ftp://127.0.0.1/%s"), QStringLiteral("Http connection failed")},
        {QStringLiteral("not an address %s"), QStringLiteral("Http connection failed")},
        {QStringLiteral("http:///nohost?%s"), QStringLiteral("Http connection failed")},
        {QStringLiteral("http://127.0.0.1/?p=%s&pad=") + QString(2030, QLatin1Char('x')),
         QStringLiteral("Http connection failed")},
        {QStringLiteral("http://127.0.0.1:%1/?p=%s").arg(closedPort),
         QStringLiteral("Connection refused")},
        {server.Url(QStringLiteral("/?p=%s")), QStringLiteral("Error transferring")},
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        EXPECT_EQ(LookupAddress(c.url, Seoul()), QString()) << c.url.left(60).toStdString();
        // Fatal, because the lines below read the first box.
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.url.left(60).toStdString();
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(c.box)) << boxes.boxes[0].text.toStdString();
        EXPECT_LE(boxes.boxes[0].text.size(), 255);
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes.boxes[0].style, MB_OK);
    }
}

// The last argument is the time the lookup may wait. One recorded request shows that the
// connection worked and just the answer was missing. The upper bound on the clock is far above the
// timeout, so a busy machine does not fail the test.
TEST(AddressLookup, ServiceThatNeverAnswersTimesOut) {
    LoopbackServer server;
    server.answer = false;
    BoxRecorder boxes;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(LookupAddress(server.Url(QStringLiteral("/?p=%s")), Seoul(), QString(), 700),
              QString());
    EXPECT_EQ(server.requests.size(), 1u);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("did not answer")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
}

// Space, &, =, / and é must be encoded, or the key would end early or start another parameter. é
// becomes its two UTF-8 bytes, %C3%A9.
TEST(AddressLookup, KeyOnlyOverHttpsAndPercentEncoded) {
    const QString key = QStringLiteral("a b&c=d/é");
    const QUrl secure = AddressRequestUrl(
        QStringLiteral("https://maps.example/geocode/xml?latlng=%s&language=en"), CGps{}, key);
    EXPECT_EQ(secure.toString(QUrl::FullyEncoded),
              QStringLiteral("https://maps.example/geocode/xml?latlng=0.000000,0.000000&"
                             "language=en&key=a%20b%26c%3Dd%2F%C3%A9"));
    // Decoding the parameter gives back the same key, so nothing was encoded twice.
    EXPECT_EQ(QUrlQuery(secure).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), key);
    // No query of its own: the key starts one.
    EXPECT_EQ(AddressRequestUrl(QStringLiteral("https://maps.example/%s"), CGps{}, key)
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://maps.example/0.000000,0.000000?key=a%20b%26c%3Dd%2F%C3%A9"));
    // An empty key adds no parameter, not even an empty one.
    EXPECT_EQ(AddressRequestUrl(QStringLiteral("https://maps.example/?p=%s"), CGps{}, QString())
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://maps.example/?p=0.000000,0.000000"));

    // Plain http never carries it, also not on the wire.
    LoopbackServer server;
    server.body = Tagged("Country Street 12");
    BoxRecorder boxes;
    // The key is handed over here, yet the address still comes back: over http it is left out, not
    // treated as an error.
    EXPECT_EQ(LookupAddress(server.Url(QStringLiteral("/?p=%s")), Seoul(), key),
              QStringLiteral("Street 12"));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_FALSE(server.requests[0].contains("key")) << server.requests[0].toStdString();
}

}  // namespace

// Has its own main because the application object must exist before the tests run. GoogleTest
// takes ownership of the registered environment.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QApplicationEnvironment);
    return RUN_ALL_TESTS();
}
