#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <chrono>
#include <functional>
#include <vector>

#include "common/test_time_scale.h"
#include "platform/open_link.h"
#include "platform/save_file_dialog.h"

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
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledWaitMs(timeoutMs));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Makes `folder` a program folder holding the built default skin: the pack copied, the
// pictures linked, as the viewer finds them beside itself.
inline void MakeDefaultSkinProgramFolder(const QString& folder) {
    const QString bin = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(QFile::exists(bin + QStringLiteral("/tark810.vrk")))
        << "the default skin is built with the test";
    ASSERT_TRUE(
        QFile::copy(bin + QStringLiteral("/tark810.vrk"), folder + QStringLiteral("/tark810.vrk")));
    ASSERT_TRUE(QFile::link(bin + QStringLiteral("/skin"), folder + QStringLiteral("/skin")));
}

// The settings description of a program folder holding the built default skin, for the test
// company `company`.
inline QString DefaultSkinSettings(const QString& company) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<AppRegistry>\n"
               "  <company>%1</company>\n"
               "  <appliction>Viewer</appliction>\n"
               "  <key type=\"string\" default=\"TARK-810\">Model</key>\n"
               "  <key type=\"string\" default=\"tark810.vrk\">Skin</key>\n"
               "  <key type=\"string\" default=\"1.0\">Version</key>\n"
               "  <key type=\"string\" default=\"\">LastOpen</key>\n"
               "  <key type=\"string\">Signature</key>\n"
               "  <section name=\"Xml\">\n"
               "    <key default=\"viewer.xml\">Viewer</key>\n"
               "    <key default=\"open.xml\">Open</key>\n"
               "    <key default=\"about.xml\">About</key>\n"
               "    <key default=\"setup.xml\">Setup</key>\n"
               "    <key default=\"map.xml\">Map</key>\n"
               "    <key default=\"auth.xml\">Auth</key>\n"
               "    <key default=\"change.xml\">Change</key>\n"
               "    <key default=\"set.xml\">Set</key>\n"
               "  </section>\n"
               "  <section name=\"Config\">\n"
               "    <key type=\"dword\" default=\"0\">Volume</key>\n"
               "    <key type=\"dword\" default=\"0\">Brightness</key>\n"
               "    <key type=\"dword\" default=\"0\">SpeedUnit</key>\n"
               "    <key type=\"string\" default=\"\">AddressKey</key>\n"
               "  </section>\n"
               "  <section name=\"Trips\">\n"
               "    <key type=\"dword\" default=\"10\">GapSeconds</key>\n"
               "    <key type=\"dword\" default=\"450\">BrakingMilliG</key>\n"
               "    <key type=\"dword\" default=\"350\">AccelerationMilliG</key>\n"
               "    <key type=\"dword\" default=\"400\">CorneringMilliG</key>\n"
               "  </section>\n"
               "  <section name=\"Export\">\n"
               "    <key type=\"dword\" default=\"0\">Layout</key>\n"
               "  </section>\n"
               "</AppRegistry>\n")
        .arg(company);
}

// Answers the save window with `path` (empty: cancel) and keeps what it was asked.
class SaveAnswer {
public:
    explicit SaveAnswer(QString path) : path_(std::move(path)) {
        previous_ = SetSaveFileHandler([this](const SaveFileRequest& request) {
            requests.push_back(request);
            return path_;
        });
    }
    ~SaveAnswer() { SetSaveFileHandler(previous_); }
    std::vector<SaveFileRequest> requests;

private:
    QString path_;
    SaveFileHandler previous_;
};

// Keeps the links and local files handed to the desktop instead of starting an application;
// a local file as its file address.
class LinkRecorder {
public:
    explicit LinkRecorder(bool opens = true) {
        previous_ = SetOpenLinkHandler([this, opens](const QString& link) {
            links.push_back(link);
            return opens;
        });
        previousPath_ = SetOpenLocalPathHandler([this, opens](const QString& path) {
            links.push_back(QUrl::fromLocalFile(path).toString());
            return opens;
        });
    }
    ~LinkRecorder() {
        SetOpenLinkHandler(previous_);
        SetOpenLocalPathHandler(previousPath_);
    }
    std::vector<QString> links;

private:
    OpenLinkHandler previous_;
    OpenLocalPathHandler previousPath_;
};
