#include "reports/report_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <ctime>

#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/open_link.h"
#include "reports/address_answer.h"
#include "reports/evidence_folder.h"
#include "reports/excel_report.h"
#include "reports/fix_at.h"
#include "reports/gpx_writer.h"
#include "reports/report_staging.h"
#include "reports/snapshot.h"

namespace {

// The cells of the report sheet (row, column 0-based).
constexpr int kReportYearRow = 1, kReportYearColumn = 42;  // AQ2
constexpr int kReportMonthColumn = 46;                     // AU2
constexpr int kReportDayColumn = 49;                       // AX2
constexpr int kFixRow = 11, kFixDateColumn = 7;            // H12
constexpr int kFixTimeColumn = 22;                         // W12
constexpr int kAddressRow = 13, kAddressColumn = 7;        // H14
constexpr double kPictureRatio = 1.38;

void Box(QWidget* owner, const QString& text) {
    MessageBox(owner, text, QString(), MB_OK);
}

std::u16string Wide(const std::string& text) {
    return QString::fromStdString(text).toStdU16String();
}

// The place of the report: the address, or where no address was found (offline, no answer),
// the position itself in degrees, so the report still says where it happened. Without a fix
// there is no position to give.
QString PlaceText(const QString& address, const CGps& fix) {
    if (!address.isEmpty() || fix.valid == 0) {
        return address;
    }
    return QString::fromStdString(AddressPositionText(fix));
}

// The workbook filled in `path` (a copy of the template): the report's date, the fix's date,
// time and place, and the picture. False with the box's text in `error`.
bool FillWorkbook(const AccidentReportJob& job, const QString& path, const QString& picturePath,
                  const CGps& fix, const QString& place, QString* error) {
    if (!QFile::copy(job.templatePath, path)) {
        const QString why =
            QFileInfo::exists(job.templatePath)
                ? QStringLiteral("The report template could not be copied to %1.").arg(path)
                : QStringLiteral("The report template %1 is missing.").arg(job.templatePath);
        *error = QStringLiteral("Loading Excel file fail...\n") + why;
        return false;
    }
    // A template installed read-only gives a read-only copy; the report writes into it.
    QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::WriteOwner);

    ExcelReport report;
    if (!report.OpenWorkbook(path.toStdString())) {
        *error = QStringLiteral("Loading Excel file fail...\n") +
                 QString::fromStdString(report.LastError());
        return false;
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    report.SetCell(kReportYearRow, kReportYearColumn, Wide(LocalTimeText(now, "%Y")));
    report.SetCell(kReportYearRow, kReportMonthColumn, Wide(LocalTimeText(now, "%m")));
    report.SetCell(kReportYearRow, kReportDayColumn, Wide(LocalTimeText(now, "%d")));
    report.SetCell(kFixRow, kFixDateColumn, Wide(LocalTimeText(fix.dateTime, "%Y-%m-%d")));
    report.SetCell(kFixRow, kFixTimeColumn, Wide(LocalTimeText(fix.dateTime, "%H:%M:%S")));
    report.SetCell(kAddressRow, kAddressColumn, place.toStdU16String());
    if (!report.InsertPicture(picturePath.toStdString(), kPictureRatio)) {
        *error = QStringLiteral("The picture could not be placed in the report.\n") +
                 QString::fromStdString(report.LastError());
        return false;
    }
    if (!report.Save()) {
        *error = QStringLiteral("The report workbook could not be written.\n") +
                 QString::fromStdString(report.LastError());
        return false;
    }
    report.keepOpen = true;
    return true;
}

}  // namespace

AccidentReportResult WriteAccidentReport(const AccidentReportJob& job) {
    AccidentReportResult result;
    // The digest list names the files relative to the chosen folder.
    const QString base = QFileInfo(job.basePath).absoluteFilePath();
    result.picturePath = base + QStringLiteral(".jpg");
    result.workbookPath = base + QStringLiteral(".xlsx");
    const QString manifest = base + QStringLiteral(".sha256");

    // The moment as it is on screen, before anything else can change the window.
    const QImage picture = WindowPicture(job.window, job.player, job.traceMap);
    if (picture.isNull()) {
        Box(job.window, QStringLiteral("The report's picture could not be saved.\n"
                                       "The window could not be copied into a picture."));
        return result;
    }

    // The slow part comes before anything is written, so a report stopped meanwhile leaves
    // no trace; its failure is said once the report is in place.
    const CGps fix = FixAt(job.track, job.positionMs);
    const AddressLookupResult lookup =
        job.addressUrl.isEmpty()
            ? AddressLookupResult{}
            : FindAddress(job.addressUrl, fix, job.addressKey, job.lookupTimeoutMs);

    // Written whole beside the final names, then put in place together: an earlier report
    // under these names stays as it was until the new one is complete.
    ReportStaging staging(base);
    QString error;
    if (!staging.Begin(&error)) {
        Box(job.window, QStringLiteral("The report could not be saved.\n") + error);
        return result;
    }
    const QString stagedPicture = staging.StagedPath(result.picturePath);
    if (!WriteJpegFile(picture, stagedPicture, &error)) {
        Box(job.window, QStringLiteral("The report's picture could not be saved.\n") + error);
        return result;
    }
    const QString stagedWorkbook = staging.StagedPath(result.workbookPath);
    if (!FillWorkbook(job, stagedWorkbook, stagedPicture, fix, PlaceText(lookup.address, fix),
                      &error)) {
        Box(job.window, error);
        return result;
    }

    // The evidence: the recording as it was, its trip, and digests of everything handed on.
    // An earlier report's evidence folder keeps its name, so the new one gets a fresh one.
    QStringList covered{stagedPicture, stagedWorkbook};
    const QString folder = FreshEvidenceFolder(base);
    const QString stagedFolder = folder.isEmpty() ? QString() : staging.StagedPath(folder);
    const std::string gpx =
        GpxDocument(job.track, QFileInfo(job.frontFile).fileName().toStdString(), "TARK810 Viewer");
    QString evidenceError;
    const bool evidenceWhole =
        WriteEvidenceFolder(stagedFolder, job.frontFile, job.rearFile, gpx, &evidenceError);
    if (!stagedFolder.isEmpty() && QFileInfo(stagedFolder).isDir()) {
        covered << stagedFolder;
    }
    // Without its digest list a report could not be checked, and an earlier list would no
    // longer fit the files: then nothing is put in place.
    if (!WriteSha256Manifest(staging.StagedPath(manifest), staging.Folder(), covered, &error)) {
        Box(job.window, QStringLiteral("The report could not be saved.\n") + error);
        return result;
    }
    if (!staging.Commit(&error)) {
        Box(job.window, QStringLiteral("The report could not be saved.\n") + error);
        return result;
    }
    result.workbookSaved = true;
    result.manifestPath = manifest;
    if (evidenceWhole) {
        result.evidenceFolder = folder;
    }

    // Everything is written: now what went wrong on the way is said.
    if (!lookup.failure.isEmpty()) {
        MessageBox(AppMainWindow(), lookup.failure, QStringLiteral("Error"), MB_OK);
    }
    if (!evidenceWhole) {
        Box(job.window, QStringLiteral("The report was saved, but its evidence folder is "
                                       "incomplete.\n") +
                            evidenceError);
    }

    const QString workbook = result.workbookPath;
    QPointer<QWidget> owner = job.window;
    result.opened = OpenLocalPath(workbook, [owner, workbook](const QString& reason) {
        MessageBox(owner.data(),
                   QStringLiteral("The report was saved, but no application opened it.\n"
                                  "The report is %1; its picture and evidence are beside it.")
                           .arg(QDir::toNativeSeparators(workbook)) +
                       (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason),
                   QString(), MB_OK | MB_ICONWARNING);
    });
    return result;
}
