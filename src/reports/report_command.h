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
    QString picturePath;     // base + ".jpg"
    QString workbookPath;    // base + ".xlsx"
    QString evidenceFolder;  // empty when none was made
    QString manifestPath;    // base + ".sha256", empty when none was written
    bool workbookSaved = false;
    bool opened = false;  // handed to the desktop's application for workbooks
};

// Writes the picture, fills a copy of the template with the report's date, the fix's date,
// time and address and the picture, saves it, puts the evidence beside it with a digest list
// of every file, and opens the workbook for the user. Each failure shows its box; the files
// written up to it stay.
AccidentReportResult WriteAccidentReport(const AccidentReportJob& job);
