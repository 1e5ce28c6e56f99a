#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <chrono>
#include <functional>

// What the window tests with real playback share.

// The tests reach no outside host: map tiles and the like are stopped here.
class NoOutsideRequests : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("ws") || scheme == QLatin1String("wss")) {
            info.block(true);
        }
    }
};

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
inline bool SpinUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}
