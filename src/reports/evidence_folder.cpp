/*
 * Gathers the files behind a report in a new folder and lists their digests. The caller first asks
 * FreshEvidenceFolder for a free name, then has WriteEvidenceFolder create and fill that folder,
 * and can finally pass it to WriteSha256Manifest together with other files. The manifest has to
 * come last, because it describes the files as they are when it reads them. The functions share no
 * state, and the ones that return a bool stop at the first failure and describe it through Fail.
 */
#include "reports/evidence_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr int kMaxFolderTries = 1000;

// Returns false in each case, so a caller can report and leave in one statement; a null `error`
// just drops the text.
bool Fail(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

bool CopyInto(const QString& folder, const QString& file, const QString& name, QString* error) {
    const QString target = folder + QLatin1Char('/') + name;
    // QFile::copy never replaces a file that exists.
    if (!QFile::copy(file, target)) {
        return Fail(error, QStringLiteral("%1 could not be copied to %2.").arg(file, target));
    }
    return true;
}

// A manifest line's path as sha256sum reads it: a name with a backslash or a line break is
// escaped and its line begins with a backslash.
QString ManifestLine(const QString& digest, const QString& relative) {
    if (!relative.contains(QLatin1Char('\\')) && !relative.contains(QLatin1Char('\n')) &&
        !relative.contains(QLatin1Char('\r'))) {
        return digest + QStringLiteral("  ") + relative + QLatin1Char('\n');
    }
    QString escaped = relative;
    // Backslashes go first: done later, this step would double the ones that the two lines below
    // insert. A file a\b is listed as a\\b.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    escaped.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    return QLatin1Char('\\') + digest + QStringLiteral("  ") + escaped + QLatin1Char('\n');
}

}  // namespace

QString FreshEvidenceFolder(const QString& base) {
    QString first = base + QStringLiteral("_evidence");
    if (!QFileInfo::exists(first)) {
        return first;
    }
    // Tries "-2" up to "-999"; if all are taken the result is empty, which WriteEvidenceFolder
    // reports as a failure.
    for (int n = 2; n < kMaxFolderTries; ++n) {
        QString name = first + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo::exists(name)) {
            return name;
        }
    }
    return QString();
}

bool WriteEvidenceFolder(const QString& folder, const QString& front, const QString& rear,
                         const std::string& gpx, QString* error) {
    // Checked again here, since the name may have been taken after it was chosen.
    if (folder.isEmpty() || QFileInfo::exists(folder)) {
        return Fail(error, QStringLiteral("No new folder for the evidence could be named."));
    }
    // Makes one level only, so the parent folder has to exist.
    if (!QDir().mkdir(folder)) {
        return Fail(error, QStringLiteral("The folder %1 could not be made.").arg(folder));
    }
    const QString frontName = QFileInfo(front).fileName();
    if (!CopyInto(folder, front, frontName, error)) {
        return false;
    }
    if (!rear.isEmpty()) {
        QString rearName = QFileInfo(rear).fileName();
        // Both cameras may use the same file name in different folders, and "trip.gpx" is needed
        // below. With both files called a.mp4, the second copy becomes rear_a.mp4.
        if (rearName == frontName || rearName == QLatin1String("trip.gpx")) {
            rearName.prepend(QStringLiteral("rear_"));
        }
        if (!CopyInto(folder, rear, rearName, error)) {
            return false;
        }
    }
    const QString gpxPath = folder + QStringLiteral("/trip.gpx");
    QFile file(gpxPath);
    // NewOnly refuses a name that is already in the folder, so a copied recording cannot be
    // overwritten. The flush brings out write errors that buffering would otherwise hold back
    // until the file closes, when nobody looks.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(gpx.data(), static_cast<qint64>(gpx.size())) !=
            static_cast<qint64>(gpx.size()) ||
        !file.flush()) {
        return Fail(error, QStringLiteral("The trip %1 could not be written.").arg(gpxPath));
    }
    return true;
}

QString FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file piece by piece, so a long recording does not have to fit in memory.
    if (!hash.addData(&file)) {
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool WriteSha256Manifest(const QString& manifestPath, const QString& root, const QStringList& files,
                         QString* error) {
    const QDir base(root);
    QStringList paths;
    for (const QString& entry : files) {
        const QFileInfo info(entry);
        if (info.isDir()) {
            QStringList inside;
            // Hidden files are listed too, while symbolic links are left out.
            QDirIterator it(entry, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                inside << it.next();
            }
            // The iterator promises no order; sorting gives the same list for the same folder each
            // time. Entries of `files` themselves keep the caller's order.
            inside.sort();
            paths << inside;
        } else {
            paths << entry;
        }
    }
    QString text;
    for (const QString& path : paths) {
        const QString digest = FileSha256(path);
        // Even a file of no bytes has a digest of 64 characters, so an empty one can only mean a
        // failed read.
        if (digest.isEmpty()) {
            return Fail(error, QStringLiteral("%1 could not be read for its digest.").arg(path));
        }
        text += ManifestLine(digest, base.relativeFilePath(path));
    }
    // Opened only after all digests are known, and put in place by commit(), so a failure leaves
    // an earlier manifest as it was.
    QSaveFile manifest(manifestPath);
    const QByteArray bytes = text.toUtf8();
    if (!manifest.open(QIODevice::WriteOnly) || manifest.write(bytes) != bytes.size() ||
        !manifest.commit()) {
        return Fail(error,
                    QStringLiteral("The digest list %1 could not be written.").arg(manifestPath));
    }
    return true;
}
