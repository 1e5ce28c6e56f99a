#pragma once

#include <QString>
#include <functional>

#include "archive/archive_import.h"

// A text of the skin by key, or `fallback` where the skin has none.
using ImportTextLookup = std::function<QString(const char* key, const QString& fallback)>;

// What the import's window (or the plain box of a skin without one) shows of its progress,
// one line each; a line whose figure is not known yet is empty.
struct ImportProgressTexts {
    QString files;    // "Files: 3 of 12"
    QString bytes;    // "20.5 MB of 96.0 MB"
    QString speed;    // "31.2 MB/s"
    QString left;     // "0:42 left"
    QString current;  // "Copying 20260314_083000_F.mp4"
    int percent = 0;  // of the bytes, of the files while no size is known

    // The lines that are not empty, one below the other.
    QString Joined() const;
};

ImportProgressTexts DescribeImportProgress(const ImportProgress& progress,
                                           const ImportTextLookup& text);

// The sentence at the end of an import: the counts when it ran to its end, otherwise the
// import's own reason for stopping.
QString ImportEndSentence(const ImportReport& report, const ImportTextLookup& text);
