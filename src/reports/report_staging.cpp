/*
 * Builds a report in a hidden "-part" folder beside its final names, then publishes it in two
 * steps. Begin clears leftovers and makes that folder, callers write to the paths StagedPath gives
 * them, and Commit renames the folder to "-done" before moving its entries out. That rename is the
 * dividing line: a "-part" folder is incomplete and gets deleted, a "-done" one is complete and
 * its moves can be finished later by RecoverReportFiles.
 */
#include "reports/report_staging.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <cstring>

namespace {

const QString kPartEnd = QStringLiteral("-part");
const QString kDoneEnd = QStringLiteral("-done");

bool Fail(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// With name "crash", process 4321 and end "-part" this gives ".crash.report4321-part". The pattern
// in RecoverReportFiles takes the same form apart, so the two must change together.
QString StagingName(const QString& name, const QString& end) {
    return QLatin1Char('.') + name + QStringLiteral(".report") +
           QString::number(static_cast<qint64>(::getpid())) + end;
}

bool Rename(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The renames are only durable once the folder that holds the names is on disk.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Signal 0 delivers nothing and only tests that the process exists. The own id counts as not
// running, so Begin also clears up what an earlier report of this same process left.
bool ProcessRuns(qint64 pid) {
    // EPERM: it runs, under another user.
    return pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Moves every entry of the finished staging folder `done` of the report `name` into `folder`,
// its digest list last, and removes `done`.
bool MoveIntoPlace(const QString& done, const QString& folder, const QString& name,
                   QString* error) {
    const QString manifest = name + QStringLiteral(".sha256");
    QStringList entries =
        QDir(done).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Moving stops at the first failure, so a new digest list appears only after all the other
    // entries are in place.
    if (entries.removeAll(manifest) > 0) {
        entries << manifest;
    }
    for (const QString& entry : entries) {
        const QString target = folder + QLatin1Char('/') + entry;
        if (!Rename(done + QLatin1Char('/') + entry, target)) {
            return Fail(error, QStringLiteral("%1 could not be put in place: %2.")
                                   .arg(QDir::toNativeSeparators(target), SystemReason()));
        }
    }
    SyncFolder(folder);
    // Removes the folder only when it is empty, so an entry still inside is not lost.
    QDir().rmdir(done);
    return true;
}

}  // namespace

ReportStaging::ReportStaging(QString base) : base_(std::move(base)) {
    const QFileInfo info(base_);
    folder_ = info.absolutePath();
    part_ = folder_ + QLatin1Char('/') + StagingName(info.fileName(), kPartEnd);
}

ReportStaging::~ReportStaging() {
    if (!committed_ && QFileInfo(part_).isDir()) {
        QDir(part_).removeRecursively();
    }
}

bool ReportStaging::Begin(QString* error) {
    if (!QFileInfo(folder_).isDir()) {
        return Fail(
            error,
            QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder_)));
    }
    // Must come before mkdir, which fails if a folder of this name remains from an earlier report
    // of this process.
    RecoverReportFiles(folder_);
    if (!QDir().mkdir(part_)) {
        return Fail(error, QStringLiteral("No files can be written in %1.")
                               .arg(QDir::toNativeSeparators(folder_)));
    }
    return true;
}

QString ReportStaging::StagedPath(const QString& finalPath) const {
    return part_ + QLatin1Char('/') + QFileInfo(finalPath).fileName();
}

bool ReportStaging::Commit(QString* error) {
    const QString name = QFileInfo(base_).fileName();
    const QString done = folder_ + QLatin1Char('/') + StagingName(name, kDoneEnd);
    SyncFolder(part_);
    if (!Rename(part_, done)) {
        return Fail(error, QStringLiteral("The report could not be put in place in %1: %2.")
                               .arg(QDir::toNativeSeparators(folder_), SystemReason()));
    }
    // Set before the moves: if one fails, the "-done" folder stays with the remaining entries for
    // a later recovery.
    committed_ = true;
    return MoveIntoPlace(done, folder_, name, error);
}

void RecoverReportFiles(const QString& folder) {
    static const QRegularExpression staging(
        QStringLiteral("^\\.(.+)\\.report(\\d+)(-part|-done)$"));
    const QStringList entries =
        QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = staging.match(entry);
        if (!match.hasMatch() || ProcessRuns(match.captured(2).toLongLong())) {
            continue;
        }
        const QString path = folder + QLatin1Char('/') + entry;
        // The listing includes links to folders; skipping them keeps the moves and the deletion to
        // real staging folders.
        if (QFileInfo(path).isSymLink()) {
            continue;
        }
        if (match.captured(3) == kDoneEnd) {
            // No box is shown for a failure here; the folder then stays for the next call.
            MoveIntoPlace(path, folder, match.captured(1), nullptr);
        } else {
            QDir(path).removeRecursively();
        }
    }
}
