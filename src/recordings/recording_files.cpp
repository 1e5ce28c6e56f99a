/*
 * Finds, deletes and lists the files of one recording by paths whose stray bytes survive:
 * PathBytes restores them for the file system, while ShownPath replaces them in text for people.
 */
#include "recordings/recording_files.h"

#include <unistd.h>

#include <QDir>

#include "recordings/file_name_bytes.h"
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
    if (!rear.isEmpty() && rear != front && IsFileAtPath(rear)) {
        files.rear = rear;
    }
    return files;
}

bool DeleteRecordingFiles(const RecordingFiles& files, QString* failed) {
    // An empty rear path is skipped. When the front file fails, the rear one is already gone and
    // *failed names the front.
    for (const QString& path : {files.rear, files.front}) {
        if (!path.isEmpty() && ::unlink(PathBytes(path).c_str()) != 0) {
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
    // Each path brings its own line break, so this extra one leaves a blank line after the text.
    if (!paths.isEmpty()) {
        named += QStringLiteral("\n");
    }
    for (const QString& path : paths) {
        named += QStringLiteral("\n") + QDir::toNativeSeparators(ShownPath(path));
    }
    return named;
}
