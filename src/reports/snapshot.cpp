/*
 * Turns the live window into a picture and writes pictures to files. WindowPicture copies the
 * window's pixels first and then lets the player paint over its own part of the copy. The two
 * write functions share one path and differ in format, quality and message; a null picture is
 * passed on to them and comes back there as an error text. SnapshotPath and SnapshotFileName only
 * work on names and touch no file.
 */
#include "reports/snapshot.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include "playback/vrk_player.h"
#include "skin/picture_helpers.h"
#include "skin/skin_bitmap.h"

namespace {

constexpr int kJpegQuality = 90;

}  // namespace

QImage WindowPicture(QWidget* window, CVrkPlayer* player, QWidget* traceMap) {
    if (window == nullptr) {
        return QImage();
    }
    if (player != nullptr) {
        player->RepaintVideo();
    }
    // repaint() draws before it returns, where update() would only queue the drawing until after
    // the copy.
    if (traceMap != nullptr) {
        traceMap->repaint();
    }
    SkinBitmapPtr copy = CaptureClientArea(window);
    if (copy == nullptr || copy->Image().isNull()) {
        return QImage();
    }
    QImage picture = copy->Image().convertToFormat(QImage::Format_RGB32);
    // mapTo needs the window to be an ancestor of the player.
    if (player != nullptr && window->isAncestorOf(player)) {
        // The viewers' rectangles are the player's own coordinates: the player paints into its
        // part of the picture, which then goes back where the player sits in the window.
        const QRect area(player->mapTo(window, QPoint(0, 0)), player->size());
        const QRect inside = area.intersected(picture.rect());
        // Painted only when the player lies wholly inside the picture: at (10, 40) with a size of
        // 640 by 480, the picture must be at least 650 by 520. Otherwise the copied pixels stay as
        // they are.
        if (!inside.isEmpty() && inside == area) {
            const QImage painted = player->Capture(-1, picture.copy(area));
            QPainter painter(&picture);
            painter.drawImage(area.topLeft(), painted);
        }
    }
    return picture;
}

namespace {

bool WritePictureFile(const QImage& picture, const QString& path, const QByteArray& format,
                      int quality, const QString& emptyText, QString* error) {
    auto fail = [&](const QString& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    if (picture.isNull()) {
        return fail(emptyText);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("%1 cannot be written: %2.").arg(path, file.errorString()));
    }
    QImageWriter writer(&file, format);
    writer.setQuality(quality);
    if (!writer.write(picture)) {
        file.cancelWriting();
        return fail(QStringLiteral("The picture could not be written as %1 to %2: %3.")
                        .arg(QString::fromLatin1(format).toUpper(), path, writer.errorString()));
    }
    // Only this step puts the new file in the target's place; a return before it leaves the target
    // as it was.
    if (!file.commit()) {
        return fail(QStringLiteral("%1 cannot be written: %2.").arg(path, file.errorString()));
    }
    return true;
}

}  // namespace

bool WriteJpegFile(const QImage& picture, const QString& path, QString* error) {
    return WritePictureFile(picture, path, QByteArrayLiteral("jpeg"), kJpegQuality,
                            QStringLiteral("The window could not be copied into a picture."),
                            error);
}

bool WritePngFile(const QImage& picture, const QString& path, QString* error) {
    // PNG keeps every pixel; the quality only trades size against time (lossless either way).
    return WritePictureFile(picture, path, QByteArrayLiteral("png"), -1,
                            QStringLiteral("There is no picture to save."), error);
}

bool SaveWindowPicture(QWidget* window, CVrkPlayer* player, QWidget* traceMap, const QString& path,
                       QString* error) {
    return WriteJpegFile(WindowPicture(window, player, traceMap), path, error);
}

QString SnapshotPath(const QString& chosen, const QString& defaultExt) {
    const QString name = QFileInfo(chosen).fileName();
    // The dot is looked for in the file name alone, so "D:/v1.2/shot" still counts as having no
    // extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot + 1 == name.size()) {
        // "name." has an empty extension: the default one goes after the dot already typed.
        const QString base = dot < 0 ? chosen : chosen.left(chosen.size() - 1);
        return base + QLatin1Char('.') + defaultExt;
    }
    return chosen;
}

QString SnapshotFileName(const QString& recordingFile, int64_t positionMs, const QString& ext) {
    // Only the last extension is cut: "a.b.vrk" gives "a.b".
    QString stem = QFileInfo(recordingFile).completeBaseName();
    if (stem.isEmpty()) {
        stem = QStringLiteral("Snapshot");
    }
    // 65999 ms is 65 whole seconds, "01m05s"; a negative position counts as 0. Minutes do not roll
    // over into hours, and two digits are only the least width, so 6000000 ms gives "100m00s".
    const int64_t seconds = positionMs > 0 ? positionMs / 1000 : 0;
    QString name = QStringLiteral("%1_%2m%3s")
                       .arg(stem)
                       .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (!ext.isEmpty()) {
        name += QLatin1Char('.') + ext;
    }
    return name;
}
