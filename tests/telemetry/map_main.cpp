#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineProfile>

#include "map_test_support.h"
#include "telemetry/web_engine_setup.h"

LoopbackOnlyInterceptor& TestInterceptor() {
    static LoopbackOnlyInterceptor interceptor;
    return interceptor;
}

// One application and one web engine for all cases: starting the engine is the slow part.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    PrepareWebEngine();
    QApplication app(argc, argv);
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&TestInterceptor());
    const int result = RUN_ALL_TESTS();
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    return result;
}
