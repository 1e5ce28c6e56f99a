#pragma once

#include <QString>
#include <QVector>

#include "recordings/recording_name_layout.h"
#include "recordings/sort_string_array.h"

// One line of a recording list: what the main list and the folder window show for a path.
struct RecordingRow {
    int index = 0;  // position of the recording in its array
    int kindIndex = 0;
    QString kindLetter;
    QString displayDate;
    QString upperName;  // the file name in upper case, as the lists show it
};

// Walks `folder` and all its sub-folders breadth first and returns the full path of every file
// whose name contains `videoExt` (exact, case-sensitive) and that is not a rear-channel file,
// nor a pipe, socket or device.
// Unreadable folders contribute nothing; symbolic links to folders are not followed, so a link
// back up the tree cannot make the walk endless.
CSortStringArray ScanForRecordings(const QString& folder, const QString& videoExt,
                                   RecordingNameLayout layout);

// The row of `path` (read in upper case, as the lists compare markers with it).
RecordingRow MakeRecordingRow(const QString& path, int index, RecordingNameLayout& layout);

// Sorts `found` and returns its rows; with `eventsOnly`, only event and parking recordings
// (the others stay in `found`).
QVector<RecordingRow> ListFoundRecordings(CSortStringArray& found, bool eventsOnly,
                                          RecordingNameLayout& layout);
