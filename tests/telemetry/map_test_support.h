#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <functional>

#include "common/test_time_scale.h"

// The page of a browser's view (the view is made by the web engine's module).
inline QWebEnginePage* PageOf(QWidget* view) {
    auto* engineView = qobject_cast<QWebEngineView*>(view);
    return engineView != nullptr ? engineView->page() : nullptr;
}

// Tests reach no outside host: every request for anything but the loopback server is stopped
// here and counted, so a test can still see which tiles the map page asked for.
class LoopbackOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const bool web = url.scheme() == "http" || url.scheme() == "https" ||
                         url.scheme() == "ws" || url.scheme() == "wss";
        if (web && url.host() != "127.0.0.1") {
            info.block(true);
            blocked.push_back(url.toString());
        }
    }
    QStringList blocked;
};

LoopbackOnlyInterceptor& TestInterceptor();

// A small HTTP/1.0 server on 127.0.0.1 with fixed routes: each answer is (status, extra
// header lines, body, delay in ms). Requests are counted by path.
class TestHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray headers;
        QByteArray body;
        int delayMs = 0;
    };

    TestHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket]() { OnRead(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void Route(const QByteArray& path, Answer answer) { routes_[path] = std::move(answer); }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int Requests(const QByteArray& path) const { return counts_.value(path); }
    bool Listening() const { return server_.isListening(); }

private:
    void OnRead(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffers_.remove(socket);
        const QByteArray path = words.size() >= 2 ? words[1] : QByteArray("/");
        counts_[path] += 1;
        Answer answer;
        if (auto found = routes_.find(path); found != routes_.end()) {
            answer = *found;
        } else {
            answer.status = 404;
            answer.body = "not here";
        }
        QByteArray reply = "HTTP/1.0 " + QByteArray::number(answer.status) +
                           (answer.status == 200 ? " OK" : " Other") + "\r\n";
        reply += "Content-Type: text/html; charset=utf-8\r\n";
        reply += "Cache-Control: no-store\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        reply += answer.headers;
        reply += "Connection: close\r\n\r\n" + answer.body;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.delayMs, this, [guard, reply]() {
            if (guard) {
                guard->write(reply);
                guard->disconnectFromHost();
            }
        });
    }

    QTcpServer server_;
    QMap<QByteArray, Answer> routes_;
    QMap<QByteArray, int> counts_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// A page whose three map functions record every call with its arguments in `calls`.
inline const char* kRecorderPage = R"(<!DOCTYPE html><html><head><title>recorder</title></head>
<body><script>
var calls = [];
function record(name, args) { calls.push([name].concat(Array.prototype.slice.call(args))); }
function Reset() { record('Reset', arguments); }
function DrawPoly() { record('DrawPoly', arguments); }
function DrawCurrent() { record('DrawCurrent', arguments); }
function Echo() { return Array.prototype.slice.call(arguments); }
function Throws() { throw new Error('thrown on purpose'); }
</script></body></html>)";

// Long enough for a web engine that starts beside a whole test run's other engines: a wait
// that is met returns at once, so only a failure waits it out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    return QTest::qWaitFor(done, ScaledWaitMs(timeoutMs));
}

// The value of `script` in the page's main world; an invalid QVariant on time-out.
inline QVariant Evaluate(QWebEnginePage* page, const QString& script, int timeoutMs = 10000) {
    bool answered = false;
    QVariant value;
    page->runJavaScript(script, [&](const QVariant& result) {
        value = result;
        answered = true;
    });
    WaitFor([&]() { return answered; }, timeoutMs);
    return value;
}

// A one-colour 24-bit bitmap file.
inline bool WriteSolidBmp(const QString& path, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image.save(path, "BMP");
}
