#pragma once

#include <QString>
#include <QStringList>

class RecordingNameLayout;

// The files of one recording on the disk: its front file and, when the naming has a rear
// channel and that file is there, the rear file beside it.
struct RecordingFiles {
    QString front;
    QString rear;  // empty: none

    QStringList All() const;
};

// Parses `front` with the layout (which then describes it) and looks for its rear file.
RecordingFiles FilesOfRecording(RecordingNameLayout& layout, const QString& front);

// Deletes the rear file before the front file, so a rear file that cannot go leaves the
// recording whole. False with the path that could not be deleted in *failed.
bool DeleteRecordingFiles(const RecordingFiles& files, QString* failed = nullptr);

// `text` followed by the paths, one a line, for boxes that say which files they are about.
QString TextNamingFiles(const QString& text, const QStringList& paths);
