// The reference of the start-up benchmark (bench_playback_window): a bare Qt window of the
// password window's size, timed from launch to its first paint.
#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    QWidget window;
    window.resize(400, 260);
    window.show();
    return app.exec();
}
