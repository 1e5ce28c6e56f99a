#include "platform/open_link.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxReasonLength = 500;
constexpr qsizetype kKeptErrorBytes = 4096;
constexpr qint64 kOpenerVerdictMs = 20000;

OpenLinkHandler& CurrentHandler() {
    static OpenLinkHandler handler;
    return handler;
}

OpenLocalPathHandler& CurrentPathHandler() {
    static OpenLocalPathHandler handler;
    return handler;
}

bool IsWebScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Openers still running. They are never deleted while they run: deleting a QProcess kills
// its program, which may be the application showing the file. The list keeps them reachable.
std::vector<QProcess*>& RunningOpeners() {
    static auto* openers = new std::vector<QProcess*>;
    return *openers;
}

void Forget(QProcess* process) {
    auto& openers = RunningOpeners();
    std::erase(openers, process);
    process->deleteLater();
}

// The opener's own words from the end of its error output, shortened for a box.
QString ReasonFrom(const QByteArray& errorOutput) {
    QString reason = QString::fromLocal8Bit(errorOutput).trimmed();
    if (reason.size() > kMaxReasonLength) {
        reason = QStringLiteral("…") + reason.right(kMaxReasonLength);
    }
    return reason;
}

}  // namespace

bool OpenLink(const QString& link) {
    if (link.isEmpty()) {
        return false;
    }
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || !IsWebScheme(url.scheme()) || url.host().isEmpty()) {
        return false;
    }
    OpenLinkHandler handler = CurrentHandler();
    if (handler) {
        return handler(link);
    }
    return QDesktopServices::openUrl(url);
}

OpenLinkHandler SetOpenLinkHandler(OpenLinkHandler handler) {
    return std::exchange(CurrentHandler(), std::move(handler));
}

bool OpenLocalPath(const QString& path, const OpenFailure& onFailure) {
    auto fail = [&onFailure](const QString& reason) {
        if (onFailure) {
            onFailure(reason);
        }
        return false;
    };
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return fail(QStringLiteral("%1 does not exist.").arg(path));
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    OpenLocalPathHandler handler = CurrentPathHandler();
    if (handler) {
        return handler(absolute) ? true : fail(QString());
    }

    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    QStringList arguments{absolute};
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("gio"));
        arguments.prepend(QStringLiteral("open"));
    }
    if (program.isEmpty()) {
        return fail(QStringLiteral("No program that opens files (xdg-open) was found."));
    }

    auto* process = new QProcess;
    RunningOpeners().push_back(process);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto reported = std::make_shared<bool>(false);
    auto report = [onFailure, reported](const QString& reason) {
        if (!*reported) {
            *reported = true;
            if (onFailure) {
                onFailure(reason);
            }
        }
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             report(process->errorString());
                             Forget(process);
                         }
                     });
    // An opener that runs the application in its place passes on the application's output
    // for as long as it runs: only the end is kept.
    auto errorOutput = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errorOutput] {
        *errorOutput += process->readAllStandardError();
        if (errorOutput->size() > kKeptErrorBytes) {
            *errorOutput = errorOutput->right(kKeptErrorBytes);
        }
    });
    // An opener that finds no application fails at once. One that ran for a while was the
    // application itself (generic xdg-open waits for it), whose exit says nothing about
    // whether the file was opened.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(
        process, &QProcess::finished, process,
        [process, report, program, errorOutput, started](int code, QProcess::ExitStatus status) {
            if ((status != QProcess::NormalExit || code != 0) &&
                started->elapsed() < kOpenerVerdictMs) {
                *errorOutput += process->readAllStandardError();
                QString reason = ReasonFrom(*errorOutput);
                if (reason.isEmpty()) {
                    reason = QStringLiteral("%1 ended with status %2.")
                                 .arg(QFileInfo(program).fileName())
                                 .arg(code);
                }
                report(reason);
            }
            Forget(process);
        });
    process->start(program, arguments);
    return !*reported;
}

OpenLocalPathHandler SetOpenLocalPathHandler(OpenLocalPathHandler handler) {
    return std::exchange(CurrentPathHandler(), std::move(handler));
}
