/*
 * Asks a web service for the street address at a position and waits for the answer in a local
 * event loop. AddressRequestUrl builds and checks the request, FindAddress sends it and feeds the
 * arriving bytes to a CAddressAnswerReader, and LookupAddress adds the error box for callers that
 * want one. The wait ends at the first of three events: the reader has decided, the reply has
 * finished, or the deadline has passed. What follows the loop works out which of them it was, so
 * the order of those checks matters.
 */
#include "reports/address_lookup.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/cursors.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "reports/address_answer.h"
#include "telemetry/gps.h"

namespace {

constexpr qsizetype kMaxRequestLength = 2048;
constexpr qsizetype kMaxErrorTextLength = 255;

// The user's proxy settings (http_proxy, no_proxy and the desktop's), except for this machine.
class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QHostAddress host(query.peerHostName());
        if (query.peerHostName() == QLatin1String("localhost") ||
            (!host.isNull() && host.isLoopback())) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return systemProxyForQuery(query);
    }
};

void ShowError(const QString& text) {
    MessageBox(AppMainWindow(), text.left(kMaxErrorTextLength), QStringLiteral("Error"), MB_OK);
}

bool IsWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

QUrl AddressRequestUrl(const QString& urlFormat, const CGps& fix, const QString& key) {
    const std::string text = AddressRequestText(urlFormat.toStdString(), AddressPositionText(fix));
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!IsWebAddress(url)) {
        return QUrl();
    }
    // The test is made on the parsed address, so the key depends on the scheme that will really be
    // used.
    if (!key.isEmpty() && url.scheme() == QLatin1String("https")) {
        QString query = url.query(QUrl::FullyEncoded);
        // A format that already has a query keeps it: "latlng=1,2" becomes "latlng=1,2&key=K", and
        // without a query the result is just "key=K".
        if (!query.isEmpty()) {
            query += QLatin1Char('&');
        }
        query += QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
        url.setQuery(query, QUrl::StrictMode);
    }
    // Measured after the key was added and in encoded form, which is the length that is sent.
    if (url.toString(QUrl::FullyEncoded).size() >= kMaxRequestLength) {
        return QUrl();
    }
    return url;
}

AddressLookupResult FindAddress(const QString& urlFormat, const CGps& fix, const QString& key,
                                int timeoutMs) {
    CWaitCursor wait;
    const QUrl url = AddressRequestUrl(urlFormat, fix, key);
    if (!url.isValid()) {
        return {QString(), QStringLiteral("Http connection failed")};
    }
    if (url.scheme() == QLatin1String("https") && !QSslSocket::supportsSsl()) {
        return {QString(), QStringLiteral("HttpFile connection failed")};
    }

    QNetworkAccessManager manager;
    manager.setProxyFactory(new SystemProxies);  // the manager owns it
    QNetworkRequest request(url);
    // This limit covers a transfer in which nothing moves; the deadline timer below bounds the
    // whole wait, even when bytes keep trickling in.
    request.setTransferTimeout(timeoutMs);
    QPointer<QNetworkReply> reply = manager.get(request);
    if (reply == nullptr) {
        return {QString(), QStringLiteral("HttpFile connection failed")};
    }
    // Declared after the manager and so destroyed before it; the manager would otherwise still own
    // the reply when it goes.
    std::unique_ptr<QNetworkReply> owner(reply.data());

    CAddressAnswerReader reader;
    QEventLoop loop;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // Stops at the first chunk that decides the address, without waiting for the rest of the
    // answer.
    QObject::connect(reply.data(), &QNetworkReply::readyRead, &loop, [&] {
        reader.Feed(reply->readAll().toStdString());
        if (reader.Done()) {
            loop.quit();
        }
    });
    QObject::connect(reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply that has finished by now will not send its signal again, and the loop would sit
    // until the deadline.
    if (!reply->isFinished()) {
        // The window does not respond meanwhile, as the report command it runs in expects.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();

    QString failure;
    // Comes first, so an address that was found counts even if the timer ran out or the connection
    // broke just afterwards.
    if (reader.Done()) {
        // Decided by a chunk: what the service sends after it does not matter.
    } else if (timedOut) {
        // Rounded up to whole seconds and at least 1: 15000 ms gives 15, 1500 ms gives 2.
        const int seconds = std::max(1, (timeoutMs + 999) / 1000);
        failure = QStringLiteral("The address service did not answer within %1 %2.")
                      .arg(seconds)
                      .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        failure = QStringLiteral("The address service did not answer in time.");
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    } else {
        // Picks up bytes no readyRead delivered; Finish then examines the last chunk, which may be
        // shorter than the chunk size.
        reader.Feed(reply->readAll().toStdString());
        reader.Finish();
    }
    // Has to precede abort(), which emits finished: the handlers refer to the reader and the loop
    // of this call.
    QObject::disconnect(reply.data(), nullptr, &loop, nullptr);
    if (!reply->isFinished()) {
        reply->abort();
    }
    if (!failure.isEmpty()) {
        // The error text may quote the request; the key never shows.
        if (!key.isEmpty()) {
            // The encoded form is replaced as well as the plain one, as they differ when the key
            // has characters that a URL escapes. The cut to the maximum length comes afterwards,
            // since a key cut in half would no longer match.
            failure.replace(QString::fromLatin1(QUrl::toPercentEncoding(key)), QStringLiteral("…"));
            failure.replace(key, QStringLiteral("…"));
        }
        return {QString(), failure.left(kMaxErrorTextLength)};
    }
    return {QString::fromStdU16String(reader.Address()), QString()};
}

QString LookupAddress(const QString& urlFormat, const CGps& fix, const QString& key,
                      int timeoutMs) {
    const AddressLookupResult result = FindAddress(urlFormat, fix, key, timeoutMs);
    if (!result.failure.isEmpty()) {
        ShowError(result.failure);
    }
    return result.address;
}
