/*
 * Turns the import's figures and its final report into text for the user. Each template is fetched
 * through the caller's lookup with an English fallback, and its %1, %2 and %3 places are filled
 * here, so a skin's own wording has to keep those markers. Nothing is stored between calls.
 */
#include "import_window/import_texts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Decimal megabytes, as cards are sold.
QString Megabytes(double bytes) {
    // One decimal: 20,500,000 bytes give "20.5". The speed line uses it too, with bytes per
    // second.
    return QString::number(bytes / 1e6, 'f', 1);
}

// Rounds up, so the last fraction of a second reads 0:01 and not 0:00; negative input counts as
// zero. 41.2 gives "0:42", and 3725 gives "1:02:05", the hours appearing only from 3600 seconds
// on.
QString Clock(double seconds) {
    const auto s = static_cast<int64_t>(std::ceil(std::max(seconds, 0.0)));
    if (s >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString ImportProgressTexts::Joined() const {
    QStringList lines;
    for (const QString& line : {files, bytes, speed, left, current}) {
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

ImportProgressTexts DescribeImportProgress(const ImportProgress& progress,
                                           const ImportTextLookup& text) {
    ImportProgressTexts shown;
    shown.files = text("import_files", QStringLiteral("Files: %1 of %2"))
                      .arg(progress.filesDone)
                      .arg(progress.filesTotal);
    shown.bytes = text("import_bytes", QStringLiteral("%1 MB of %2 MB"))
                      .arg(Megabytes(static_cast<double>(progress.bytesDone)),
                           Megabytes(static_cast<double>(progress.bytesTotal)));
    if (progress.bytesPerSecond > 0) {
        shown.speed =
            text("import_speed", QStringLiteral("%1 MB/s")).arg(Megabytes(progress.bytesPerSecond));
    }
    if (progress.secondsLeft > 0) {
        shown.left =
            text("import_left", QStringLiteral("%1 left")).arg(Clock(progress.secondsLeft));
    }
    if (!progress.current.empty()) {
        shown.current = text("import_current", QStringLiteral("Copying %1"))
                            .arg(QString::fromStdString(progress.current));
    }
    // Multiplying before the integer division keeps the fraction until the end: 20.5 of 96 MB
    // gives 21. It rounds down, so 100 appears only when all bytes are done, and the minimum stops
    // it going past 100. Without a byte total, 3 of 12 files give 25; with neither total it stays
    // 0.
    if (progress.bytesTotal > 0) {
        shown.percent =
            static_cast<int>(std::min<uint64_t>(progress.bytesDone, progress.bytesTotal) * 100 /
                             progress.bytesTotal);
    } else if (progress.filesTotal > 0) {
        shown.percent = static_cast<int>(progress.filesDone * 100 / progress.filesTotal);
    }
    return shown;
}

QString ImportEndSentence(const ImportReport& report, const ImportTextLookup& text) {
    // A stopped import gives no counts, and its own sentence is shown as it stands, without the
    // lookup.
    if (report.outcome != ImportOutcome::kDone) {
        return report.sentence.empty()
                   ? text("import_failed", QStringLiteral("The import stopped."))
                   : QString::fromStdString(report.sentence);
    }
    // Three counts share the first figure: 5 copied, 1 adopted and 1 restored read as "7 copied".
    QString sentence =
        text("import_done",
             QStringLiteral("Import finished: %1 copied, %2 already in the archive, %3 damaged."))
            .arg(report.copied + report.adopted + report.restored)
            .arg(report.alreadyArchived)
            .arg(report.damaged.size());
    // This sentence and the next are added independently, each only when its count is above zero.
    if (report.skippedPruned > 0) {
        sentence += QLatin1Char(' ') +
                    text("import_skipped_pruned",
                         QStringLiteral("%1 that the quota deleted from the archive before "
                                        "were left on the card."))
                        .arg(report.skippedPruned);
    }
    if (!report.unreadable.empty()) {
        sentence += QLatin1Char(' ') +
                    text("import_unreadable",
                         QStringLiteral("%1 could not be read off the card; the next import "
                                        "tries them again."))
                        .arg(report.unreadable.size());
    }
    return sentence;
}
