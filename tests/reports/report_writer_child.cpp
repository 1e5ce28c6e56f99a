// Writes one accident report and exits; the kill test stops it at random moments. Arguments:
// template, base path, front file, rear file, milliseconds the address service waits before
// it answers. The service runs in this process, on the loopback.
#include <QApplication>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include "platform/message_box.h"
#include "platform/open_link.h"
#include "reports/report_command.h"
#include "telemetry/gps.h"

namespace {

class PaintedWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 90, 160));
        painter.fillRect(QRect(20, 20, 60, 40), Qt::yellow);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Six is the program's own name plus the five arguments. The exit codes keep failures apart: 2
    // for a wrong call, 3 when the service can't listen, 1 when the workbook was not saved.
    if (args.size() != 6) {
        return 2;
    }
    const int answerDelayMs = args[5].toInt();
    QTcpServer service;
    // No port is given, so the system picks a free one; the job's address can be built only after
    // this.
    if (!service.listen(QHostAddress::LocalHost)) {
        return 3;
    }
    QObject::connect(&service, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = service.nextPendingConnection()) {
            // The socket is the timer's context: if it is destroyed during the wait, the answer is
            // dropped instead of written to a dead socket. Answers need this thread's event loop,
            // so they go out only while the report code lets events run.
            QTimer::singleShot(answerDelayMs, socket, [socket] {
                const QByteArray body =
                    "<r><formatted_address>Country Harbour Road 7</formatted_address></r>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body);
                socket->disconnectFromHost();
            });
        }
    });
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    SetOpenLocalPathHandler([](const QString&) { return true; });

    PaintedWindow window;
    window.resize(320, 200);
    window.show();

    AccidentReportJob job;
    job.window = &window;
    job.templatePath = args[1];
    job.basePath = args[2];
    job.frontFile = args[3];
    job.rearFile = args[4];
    // Degrees and minutes share one number: 3723.2475 is 37 degrees 23.2475 minutes, about
    // 37.38746. The time is 2026-03-14 08:30:00 UTC.
    CGps fix{};
    fix.valid = 1;
    fix.latitude = 3723.2475f;
    fix.longitude = 12158.3416f;
    fix.dateTime = 1773477000;
    job.track = {fix};
    // Only %1 is filled in here; %s stays in the text.
    job.addressUrl =
        QStringLiteral("http://127.0.0.1:%1/geocode?latlng=%s").arg(service.serverPort());
    const AccidentReportResult result = WriteAccidentReport(job);
    return result.workbookSaved ? 0 : 1;
}
