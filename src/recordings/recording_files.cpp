/*
 * Works out which files belong to one recording, deletes them and names them in messages. The name
 * layout only proposes a rear path; the disk decides whether it goes into the RecordingFiles value
 * that listing and deletion use.
 */
#include "recordings/recording_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "recordings/recording_name_layout.h"

QStringList RecordingFiles::All() const {
    QStringList paths{front};
    if (!rear.isEmpty()) {
        paths << rear;
    }
    return paths;
}

RecordingFiles FilesOfRecording(RecordingNameLayout& layout, const QString& front) {
    RecordingFiles files;
    files.front = front;
    layout.ParsePath(front);
    const QString rear = layout.RearPath();
    // A front file that is itself named as a rear file has no rear file of its own.
    if (!rear.isEmpty() && rear != front && QFileInfo(rear).isFile()) {
        files.rear = rear;
    }
    return files;
}

bool DeleteRecordingFiles(const RecordingFiles& files, QString* failed) {
    // The first failure ends the loop. If the front file is the one that fails, the rear file is
    // already gone.
    for (const QString& path : {files.rear, files.front}) {
        if (!path.isEmpty() && !QFile::remove(path)) {
            if (failed != nullptr) {
                *failed = path;
            }
            return false;
        }
    }
    return true;
}

QString TextNamingFiles(const QString& text, const QStringList& paths) {
    QString named = text;
    if (!paths.isEmpty()) {
        // With the newline before each path, this leaves a blank line between text and list.
        named += QStringLiteral("\n");
    }
    for (const QString& path : paths) {
        named += QStringLiteral("\n") + QDir::toNativeSeparators(path);
    }
    return named;
}
