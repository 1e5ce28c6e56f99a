// A report writer killed at any moment: the report's folder then holds the earlier report as
// it was or the new one whole, each checked by its own digest list. The writer is a child
// process (report_writer_child) stopped with SIGKILL at moments spread over its run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "reports/evidence_folder.h"
#include "reports/report_staging.h"

namespace {

constexpr int kAnswerDelayMs = 300;
constexpr int kKills = 24;

pid_t StartWriter(const QString& base, const QString& front, const QString& rear) {
    const QByteArray program = TARK_REPORT_WRITER_CHILD;
    const QByteArray args[] = {TARK_REPORT_TEMPLATE, QFile::encodeName(base),
                               QFile::encodeName(front), QFile::encodeName(rear),
                               QByteArray::number(kAnswerDelayMs)};
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program.constData(), program.constData(), args[0].constData(), args[1].constData(),
              args[2].constData(), args[3].constData(), args[4].constData(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files the digest list at `manifest` names, when every one is there with its digest;
// empty otherwise (also when there is no list).
QStringList VerifiedFiles(const QString& folder, const QString& manifest) {
    const QByteArray text = Contents(folder + QLatin1Char('/') + manifest);
    QStringList files;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype gap = line.indexOf("  ");
        if (gap != 64) {
            return {};
        }
        const QString name = QString::fromUtf8(line.mid(gap + 2));
        if (FileSha256(folder + QLatin1Char('/') + name) != QString::fromLatin1(line.left(gap))) {
            return {};
        }
        files << name;
    }
    return files;
}

QStringList StagingFolders(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.report*")},
                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

void WriteFile(const QString& path, qsizetype bytes, char fill) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 16, fill);
    for (qsizetype written = 0; written < bytes; written += block.size()) {
        block[0] = static_cast<char>(written >> 16);  // no two blocks alike
        file.write(block);
    }
}

TEST(ReportKill, AKilledWriterLeavesTheEarlierReportOrTheNewOneWhole) {
    QTemporaryDir recording, out;
    ASSERT_TRUE(recording.isValid() && out.isValid());
    const QString front = recording.path() + QStringLiteral("/20260314_083000_F.mp4");
    const QString rear = recording.path() + QStringLiteral("/20260314_083000_R.mp4");
    WriteFile(front, 6 << 20, 'f');
    WriteFile(rear, 6 << 20, 'r');
    const QString folder = out.path();
    const QString base = folder + QStringLiteral("/Accidents_report");
    const QString manifest = QStringLiteral("Accidents_report.sha256");

    // A whole run, undisturbed: the earlier report, and how long a run takes.
    QElapsedTimer clock;
    clock.start();
    pid_t child = StartWriter(base, front, rear);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const qint64 runMs = clock.elapsed();
    QStringList files = VerifiedFiles(folder, manifest);
    ASSERT_EQ(files.size(), 5) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Accidents_report.xlsx")));
    EXPECT_TRUE(files.contains(QStringLiteral("Accidents_report.jpg")));
    QByteArray current = Contents(folder + QLatin1Char('/') + manifest);

    int kept = 0, replaced = 0, finished = 0;
    for (int i = 0; i < kKills; ++i) {
        // Spread over the run and a little past it, so some kills come before the address
        // is known, some while files are written and some after the end.
        const double share = (i + QRandomGenerator::global()->generateDouble()) / kKills;
        const auto delay =
            std::chrono::microseconds(static_cast<qint64>(share * 1.2 * runMs * 1000));
        SCOPED_TRACE(testing::Message()
                     << "kill after " << delay.count() / 1000 << " ms of " << runMs);
        child = StartWriter(base, front, rear);
        std::this_thread::sleep_for(delay);
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status);
        finished += killed ? 0 : 1;

        const QByteArray after = Contents(folder + QLatin1Char('/') + manifest);
        const bool whole = VerifiedFiles(folder, manifest).size() == 5;
        if (!whole || (after != current && !StagingFolders(folder).isEmpty())) {
            // Only while the files are put in place may neither be whole: then the new
            // report is complete in its "-done" folder, and the next writer finishes it.
            const QStringList staging = StagingFolders(folder);
            ASSERT_EQ(staging.size(), 1) << staging.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(staging[0].endsWith(QStringLiteral("-done"))) << staging[0].toStdString();
        }
        RecoverReportFiles(folder);
        EXPECT_EQ(StagingFolders(folder), QStringList());
        files = VerifiedFiles(folder, manifest);
        ASSERT_EQ(files.size(), 5)
            << "neither report is whole: " << files.join(QLatin1Char(' ')).toStdString();
        const QByteArray now = Contents(folder + QLatin1Char('/') + manifest);
        (now == current ? kept : replaced) += 1;
        current = now;
        // Nothing else is left of a killed writer: the reports' files and evidence folders.
        for (const QString& entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(entry.startsWith(QStringLiteral("Accidents_report")))
                << entry.toStdString();
        }
    }
    EXPECT_GT(kept, 0) << "no kill came before the new report was in place";
    // Left alone, a writer replaces the report (a busy machine may have let none finish).
    child = StartWriter(base, front, rear);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(VerifiedFiles(folder, manifest).size(), 5);
    EXPECT_NE(Contents(folder + QLatin1Char('/') + manifest), current);
    RecordProperty("kept", kept);
    RecordProperty("replaced", replaced);
    RecordProperty("finished", finished);
}

// What writers left: a finished report of a writer that is gone is put in place, its digest
// list last; an unfinished one goes; those of a running writer stay.
TEST(ReportKill, RecoveryFinishesCompleteReportsAndDropsTheRest) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString folder = out.path();
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const QString dead = QString::number(gone);
    const QString running = QString::number(getppid());
    auto put = [&](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    put(folder + QStringLiteral("/R.jpg"), "old picture");
    put(folder + QStringLiteral("/R.sha256"), "old list");
    // Killed after the picture was moved: the rest waits.
    const QString done = folder + QStringLiteral("/.R.report") + dead + QStringLiteral("-done");
    put(done + QStringLiteral("/R.xlsx"), "new workbook");
    put(done + QStringLiteral("/R_evidence-2/trip.gpx"), "new trip");
    put(done + QStringLiteral("/R.sha256"), "new list");
    put(folder + QStringLiteral("/.R.report") + dead + QStringLiteral("-part/R.jpg"), "unfinished");
    const QString busy = folder + QStringLiteral("/.S.report") + running + QStringLiteral("-part");
    put(busy + QStringLiteral("/S.jpg"), "being written");
    put(folder + QStringLiteral("/.T.report12x-part/T.jpg"), "not ours");

    RecoverReportFiles(folder);
    EXPECT_EQ(Contents(folder + QStringLiteral("/R.jpg")), "old picture");
    EXPECT_EQ(Contents(folder + QStringLiteral("/R.xlsx")), "new workbook");
    EXPECT_EQ(Contents(folder + QStringLiteral("/R_evidence-2/trip.gpx")), "new trip");
    EXPECT_EQ(Contents(folder + QStringLiteral("/R.sha256")), "new list");
    EXPECT_EQ(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral(".S.report") + running + QStringLiteral("-part"),
                     QStringLiteral(".T.report12x-part"), QStringLiteral("R.jpg"),
                     QStringLiteral("R.sha256"), QStringLiteral("R.xlsx"),
                     QStringLiteral("R_evidence-2")}));
}

}  // namespace
