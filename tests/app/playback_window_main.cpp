#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include "app/tark810_app.h"
#include "password/password_hash.h"
#include "playback_test_support.h"
#include "skin/skin_resources.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/web_engine_setup.h"

// The set-up of every test program that drives the main window on real playback. One
// application and one web engine for all of a program's cases: starting the engine is the
// slow part.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    PrepareWebEngine();
    int result = 0;
    {
        // The save windows are Qt's own, which a test can reach, not the desktop's.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QApplication app(argc, argv);
        NoOutsideRequests interceptor;
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&interceptor);
        CMapCtrl::SetConnectionProbe([] { return true; });
        CTARK810App::RegisterControlKinds();
        SetPasswordHashCost(PasswordHashCost::MinimumForTests);
        result = RUN_ALL_TESTS();
        CSkinResources::Instance().Clear();
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    }
    return result;
}
