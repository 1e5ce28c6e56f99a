// The reference of the start-up benchmarks: a bare Qt window of the password window's size,
// timed from launch to its first paint on the server (bench_playback_window), or shown until it
// is ended when another process watches the server for it (TARK_BENCH_WATCHED, bench_startup).
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "first_paint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    if (std::getenv("TARK_BENCH_WATCHED") == nullptr) {
        app.installEventFilter(&firstPaint);
    }
    QWidget window;
    window.resize(400, 260);
    window.show();
    return app.exec();
}
