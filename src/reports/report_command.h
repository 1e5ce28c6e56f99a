#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "reports/address_lookup.h"
#include "telemetry/gps.h"

class CVrkPlayer;
class QWidget;

// Everything the accident report needs from the window that asks for it.
struct AccidentReportJob {
    QWidget* window = nullptr;  // the window in the picture; owns the boxes
    CVrkPlayer* player = nullptr;
    QWidget* traceMap = nullptr;
    QString templatePath;  // the workbook template
    QString basePath;      // the path chosen in the save window; the outputs add to it
    QString frontFile;     // the recording's files; an empty rear: none
    QString rearFile;
    std::vector<CGps> track;
    int64_t positionMs = 0;
    QString addressUrl;  // format with "%s" for the position; empty: no lookup
    QString addressKey;
    int lookupTimeoutMs = kAddressLookupTimeoutMs;
};

// What the report left behind.
struct AccidentReportResult {
    QString picturePath;         // base + ".jpg"
    QString workbookPath;        // base + ".xlsx"
    QString evidenceFolder;      // empty when none was made
    QString manifestPath;        // base + ".sha256", empty when none was written
    bool workbookSaved = false;  // the report is in place
    bool opened = false;         // handed to the desktop's opener, which had not failed on return
};

// Takes the picture, asks for the address, then writes the report: the picture, a copy of the
// template filled with the report's date, the fix's date, time and place and the picture, the
// evidence and a digest list of every file. They are written beside their final names and put
// in place together only when all are complete (see ReportStaging), so an earlier report under
// the same names stays whole until then. A failure on the way shows its box and puts nothing
// in place. Once the report is in place, what went wrong meanwhile (the address service, an
// incomplete evidence folder) is said, and the workbook is opened for the user; when no
// application opens it, a box says where it is (possibly after this returns).
AccidentReportResult WriteAccidentReport(const AccidentReportJob& job);
