/*
 * Checks the evidence folder and its checksum list with real files in a temporary folder.
 * FreshEvidenceFolder finds a free name beside the report, WriteEvidenceFolder fills a folder of
 * that name and refuses one that exists, and WriteSha256Manifest lists hashes under names relative
 * to a root. The manifest is judged by the system's sha256sum, not by the code that wrote it.
 * Inside each test the steps build on the files left by earlier ones, so their order matters.
 */
#include "reports/evidence_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Replaces earlier content. A failed open is fatal just for this helper: ASSERT returns from here,
// and the calling test goes on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails without a
// separate check.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// sha256sum -c run in `folder`: its exit code and output.
int CheckSums(const QString& folder, const QString& list, QString* output) {
    QProcess check;
    // The manifest holds relative names, which sha256sum resolves against its working directory.
    check.setWorkingDirectory(folder);
    // Result lines and warnings come on different channels; merged, a failure message shows both.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), list});
    check.waitForFinished(30000);
    *output = QString::fromUtf8(check.readAll());
    return check.exitCode();
}

// Nothing is created by asking for a name, so the same base gives the same answer until something
// takes it: _evidence, then _evidence-2, then _evidence-3.
TEST(EvidenceFolder, NeverWritesOverAnEarlierOne) {
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/report");
    Write(dir.path() + QStringLiteral("/front.mp4"), "front");
    EXPECT_EQ(FreshEvidenceFolder(base), base + QStringLiteral("_evidence"));
    QString error;
    ASSERT_TRUE(WriteEvidenceFolder(base + QStringLiteral("_evidence"),
                                    dir.path() + QStringLiteral("/front.mp4"), QString(), "<gpx/>",
                                    &error))
        << error.toStdString();
    // Just two files come out, because the second recording's path was empty.
    EXPECT_EQ(QDir(base + QStringLiteral("_evidence")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("front.mp4"), QStringLiteral("trip.gpx")}));
    EXPECT_EQ(Read(base + QStringLiteral("_evidence/trip.gpx")), QByteArray("<gpx/>"));

    // Taken names (a folder or a plain file) are skipped.
    EXPECT_EQ(FreshEvidenceFolder(base), base + QStringLiteral("_evidence-2"));
    Write(base + QStringLiteral("_evidence-2"), "a file");
    EXPECT_EQ(FreshEvidenceFolder(base), base + QStringLiteral("_evidence-3"));

    // An existing folder is refused, whatever it holds.
    EXPECT_FALSE(WriteEvidenceFolder(base + QStringLiteral("_evidence"),
                                     dir.path() + QStringLiteral("/front.mp4"), QString(), "x",
                                     &error));
    // The refused call brought a different trip text, so the old text proves that nothing was
    // written before the refusal.
    EXPECT_EQ(Read(base + QStringLiteral("_evidence/trip.gpx")), QByteArray("<gpx/>"));

    // A recording that cannot be read: a clear failure.
    EXPECT_FALSE(WriteEvidenceFolder(base + QStringLiteral("_other"),
                                     dir.path() + QStringLiteral("/gone.mp4"), QString(), "x",
                                     &error));
    // The message has to name the file, so the user knows which recording is gone.
    EXPECT_TRUE(error.contains(QStringLiteral("gone.mp4"))) << error.toStdString();
}

TEST(EvidenceFolder, ManifestVerifiesWithTheStandardToolAndCatchesAChange) {
    QTemporaryDir dir;
    const QString root = dir.path();
    Write(root + QStringLiteral("/r.jpg"), "picture");
    Write(root + QStringLiteral("/r.xlsx"), "workbook");
    QDir().mkpath(root + QStringLiteral("/r_evidence/sub"));
    Write(root + QStringLiteral("/r_evidence/a b.mp4"), "front");
    // Names sha256sum must see escaped.
    Write(root + QStringLiteral("/r_evidence/back\\slash.mp4"), "rear");
    Write(root + QStringLiteral("/r_evidence/line\nbreak.gpx"), "trip");
    Write(root + QStringLiteral("/r_evidence/sub/\xC3\xA9t\xC3\xA9.txt"), "nested");

    QString error;
    ASSERT_TRUE(
        WriteSha256Manifest(root + QStringLiteral("/r.sha256"), root,
                            {root + QStringLiteral("/r.jpg"), root + QStringLiteral("/r.xlsx"),
                             root + QStringLiteral("/r_evidence")},
                            &error))
        << error.toStdString();
    const QByteArray list = Read(root + QStringLiteral("/r.sha256"));
    // The format is the hash, two spaces and the name relative to the root, with the inputs in the
    // order given.
    EXPECT_TRUE(list.startsWith(
        "2cea274d0bedc39ec4ab6ba9e59ec889e3ed6fb56a1cf088a64d9b383378dc97  r.jpg\n"))
        << list.toStdString();

    QString output;
    EXPECT_EQ(CheckSums(root, QStringLiteral("r.sha256"), &output), 0) << output.toStdString();
    // Two single files plus four from the folder, one of them in a subfolder: the folder is walked
    // to its depth.
    EXPECT_EQ(output.count(QStringLiteral(": OK")), 6) << output.toStdString();

    // Different content under the same name must be reported for that file by name.
    Write(root + QStringLiteral("/r_evidence/a b.mp4"), "changed");
    EXPECT_NE(CheckSums(root, QStringLiteral("r.sha256"), &output), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("a b.mp4: FAILED"))) << output.toStdString();

    // A file that cannot be read: no manifest claims it.
    EXPECT_FALSE(WriteSha256Manifest(root + QStringLiteral("/s.sha256"), root,
                                     {root + QStringLiteral("/missing.jpg")}, &error));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/s.sha256")));
}

}  // namespace
