#include "recordings/recording_scan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QQueue>

CSortStringArray ScanForRecordings(const QString& folder, const QString& videoExt,
                                   RecordingNameLayout layout) {
    CSortStringArray found;
    if (videoExt.isEmpty()) {
        // Without the extension text every file would count as a recording.
        return found;
    }
    QQueue<QString> queue;
    queue.enqueue(folder);
    while (!queue.isEmpty()) {
        const QString current = queue.dequeue();
        QDir dir(current);
        const QFileInfoList entries = dir.entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                if (!entry.isSymLink()) {
                    queue.enqueue(entry.filePath());
                }
                continue;
            }
            // A pipe, socket or device under a recording's name is no recording: opening a
            // pipe to read it waits for a writer for ever. A link that leads nowhere is still
            // listed, as the file a damaged card shows.
            if (entry.exists() && !entry.isFile()) {
                continue;
            }
            layout.ParsePath(entry.filePath());
            if (entry.fileName().contains(videoExt, Qt::CaseSensitive) && !layout.IsRearFile()) {
                found.append(entry.filePath());
            }
        }
    }
    return found;
}

RecordingRow MakeRecordingRow(const QString& path, int index, RecordingNameLayout& layout) {
    layout.ParsePath(path.toUpper());
    RecordingRow row;
    row.index = index;
    row.kindIndex = layout.KindIndex();
    row.kindLetter = KindLetter(row.kindIndex);
    row.displayDate = layout.DisplayDate();
    row.upperName = layout.fileName;
    return row;
}

QVector<RecordingRow> ListFoundRecordings(CSortStringArray& found, bool eventsOnly,
                                          RecordingNameLayout& layout) {
    found.Sort();
    QVector<RecordingRow> rows;
    for (int i = 0; i < found.size(); ++i) {
        RecordingRow row = MakeRecordingRow(found.at(i), i, layout);
        if (eventsOnly && row.kindIndex == 0) {
            continue;
        }
        rows.append(row);
    }
    return rows;
}
