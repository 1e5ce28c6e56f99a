#include "reports/report_command.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <ctime>

#include "platform/message_box.h"
#include "platform/open_link.h"
#include "reports/address_answer.h"
#include "reports/evidence_folder.h"
#include "reports/excel_report.h"
#include "reports/fix_at.h"
#include "reports/gpx_writer.h"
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

}  // namespace

AccidentReportResult WriteAccidentReport(const AccidentReportJob& job) {
    AccidentReportResult result;
    // The digest list names the files relative to the chosen folder.
    const QString base = QFileInfo(job.basePath).absoluteFilePath();
    result.picturePath = base + QStringLiteral(".jpg");
    result.workbookPath = base + QStringLiteral(".xlsx");

    QString error;
    if (!SaveWindowPicture(job.window, job.player, job.traceMap, result.picturePath, &error)) {
        Box(job.window, QStringLiteral("The report's picture could not be saved.\n") + error);
        return result;
    }

    // The copy must not leave an earlier report in its place when it fails: that one would
    // be filled in as if it were new.
    QFile::remove(result.workbookPath);
    if (!QFile::copy(job.templatePath, result.workbookPath)) {
        const QString why =
            QFileInfo::exists(job.templatePath)
                ? QStringLiteral("The report template could not be copied to %1.")
                      .arg(result.workbookPath)
                : QStringLiteral("The report template %1 is missing.").arg(job.templatePath);
        Box(job.window, QStringLiteral("Loading Excel file fail...\n") + why);
        return result;
    }
    // A template installed read-only gives a read-only copy; the report writes into it.
    QFile(result.workbookPath)
        .setPermissions(QFile(result.workbookPath).permissions() | QFileDevice::WriteOwner);

    ExcelReport report;
    if (!report.OpenWorkbook(result.workbookPath.toStdString())) {
        Box(job.window, QStringLiteral("Loading Excel file fail...\n") +
                            QString::fromStdString(report.LastError()));
        return result;
    }

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    report.SetCell(kReportYearRow, kReportYearColumn, Wide(LocalTimeText(now, "%Y")));
    report.SetCell(kReportYearRow, kReportMonthColumn, Wide(LocalTimeText(now, "%m")));
    report.SetCell(kReportYearRow, kReportDayColumn, Wide(LocalTimeText(now, "%d")));

    const CGps fix = FixAt(job.track, job.positionMs);
    report.SetCell(kFixRow, kFixDateColumn, Wide(LocalTimeText(fix.dateTime, "%Y-%m-%d")));
    report.SetCell(kFixRow, kFixTimeColumn, Wide(LocalTimeText(fix.dateTime, "%H:%M:%S")));

    const QString address =
        job.addressUrl.isEmpty()
            ? QString()
            : LookupAddress(job.addressUrl, fix, job.addressKey, job.lookupTimeoutMs);
    report.SetCell(kAddressRow, kAddressColumn, PlaceText(address, fix).toStdU16String());

    if (!report.InsertPicture(result.picturePath.toStdString(), kPictureRatio)) {
        Box(job.window, QStringLiteral("The picture could not be placed in the report.\n") +
                            QString::fromStdString(report.LastError()));
        return result;
    }
    if (!report.Save()) {
        Box(job.window, QStringLiteral("The report workbook %1 could not be written.\n")
                                .arg(result.workbookPath) +
                            QString::fromStdString(report.LastError()));
        return result;
    }
    result.workbookSaved = true;
    report.keepOpen = true;

    // The evidence: the recording as it was, its trip, and digests of everything handed on.
    QStringList covered{result.picturePath, result.workbookPath};
    const QString folder = FreshEvidenceFolder(base);
    const std::string gpx =
        GpxDocument(job.track, QFileInfo(job.frontFile).fileName().toStdString(), "TARK810 Viewer");
    if (WriteEvidenceFolder(folder, job.frontFile, job.rearFile, gpx, &error)) {
        result.evidenceFolder = folder;
    } else {
        Box(job.window, QStringLiteral("The report was saved, but its evidence folder is "
                                       "incomplete.\n") +
                            error);
    }
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        covered << folder;
    }
    const QString manifest = base + QStringLiteral(".sha256");
    if (WriteSha256Manifest(manifest, QFileInfo(base).absolutePath(), covered, &error)) {
        result.manifestPath = manifest;
    } else {
        Box(job.window,
            QStringLiteral("The report was saved, but its digest list was not.\n") + error);
    }

    result.opened = OpenLink(QUrl::fromLocalFile(result.workbookPath).toString());
    if (!result.opened) {
        Box(job.window,
            QStringLiteral("The report was saved, but no application to open it was found.\n"
                           "The report, its picture and its evidence are in %1.")
                .arg(QFileInfo(result.workbookPath).absolutePath()));
    }
    return result;
}
