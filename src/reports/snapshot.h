#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

class CVrkPlayer;
class QWidget;

// The picture of `window` as it looks now, with the current frame of each of the player's
// channels painted into its viewer. `traceMap` (may be null) is drawn before the copy.
// A null picture when the window cannot be copied.
QImage WindowPicture(QWidget* window, CVrkPlayer* player, QWidget* traceMap);

// Writes `picture` to `path` as a JPEG file whatever its extension. The file is written beside
// the target first and then put in its place, so a failed write leaves an existing file as it
// was. False with one sentence in `error` when the picture cannot be encoded or written.
bool WriteJpegFile(const QImage& picture, const QString& path, QString* error);

// The same as a PNG file, which keeps every pixel of the picture.
bool WritePngFile(const QImage& picture, const QString& path, QString* error);

// WindowPicture, then WriteJpegFile.
bool SaveWindowPicture(QWidget* window, CVrkPlayer* player, QWidget* traceMap, const QString& path,
                       QString* error);

// The name the snapshot's save window offers: the recording's name and the playing position,
// "20260314_083000_F_01m05s", with `ext` when it is not empty; "Snapshot" stands for the
// recording's name when there is none.
QString SnapshotFileName(const QString& recordingFile, int64_t positionMs, const QString& ext);

// The snapshot's file name from the name chosen in the save window: a name without an
// extension gets `defaultExt`; a name with one stays as it is.
QString SnapshotPath(const QString& chosen, const QString& defaultExt);
