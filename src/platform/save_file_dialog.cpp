/*
 * Lets the user choose a path to save to, and asks before files that exist are replaced. A request
 * goes to the installed handler if there is one, and otherwise to a Qt file dialog run modally;
 * both give an empty text for a cancel. The replace question goes through MessageBox instead, so
 * the save handler has no say in it.
 */
#include "platform/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <utility>

#include "platform/main_window.h"
#include "platform/message_box.h"

namespace {

// Returned by reference so that SetSaveFileHandler can exchange the stored handler in place.
SaveFileHandler& CurrentHandler() {
    static SaveFileHandler handler;
    return handler;
}

QString ShowSaveWindow(const SaveFileRequest& request) {
    QWidget* owner = request.owner != nullptr ? request.owner : AppMainWindow();
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.filter.isEmpty()) {
        dialog.setNameFilter(request.filter);
    }
    if (!request.confirmOverwrite) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    // A folder that is given but does not exist is passed over, and the choice falls to the branch
    // below.
    if (!request.folder.isEmpty() && QFileInfo(request.folder).isDir()) {
        dialog.setDirectory(request.folder);
    } else if (dialog.directory().absolutePath() == QDir::currentPath()) {
        // With no folder of its own to come back to, the window would open in the program's
        // skin folder (the viewer's working folder): offer the user's pictures instead.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        dialog.setDirectory(!pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures
                                                                               : QDir::homePath());
    }
    // Comes after the folder is settled, because a bare name is taken relative to the dialog's
    // folder.
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace

QString GetSaveFileName(const SaveFileRequest& request) {
    // Runs a copy, so a handler that installs another one during the call does not destroy itself
    // while running.
    SaveFileHandler handler = CurrentHandler();
    if (handler) {
        return handler(request);
    }
    return ShowSaveWindow(request);
}

SaveFileHandler SetSaveFileHandler(SaveFileHandler handler) {
    return std::exchange(CurrentHandler(), std::move(handler));
}

QString QtFileFilter(const QString& platformFilter) {
    const QStringList parts = platformFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps by whole pairs; an odd part at the end has no partner and is never read.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (name.isEmpty() || patterns.isEmpty()) {
            // The closing "||" (or a damaged pair) ends the list.
            break;
        }
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns = patterns.simplified();
        // A name that already shows its patterns ("JPEG pictures (*.jpg)") keeps only them
        // once: Qt takes the last parenthesis of an entry as its patterns.
        if (name.endsWith(QLatin1Char(')')) && name.contains(QLatin1Char('('))) {
            // The last parenthesis is the one cut, so "Clip (old) (*.avi)" keeps "Clip (old)" as
            // its name.
            const qsizetype open = name.lastIndexOf(QLatin1Char('('));
            filters << name.left(open).trimmed() + QStringLiteral(" (") + patterns +
                           QLatin1Char(')');
        } else {
            filters << name + QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
    }
    return filters.join(QStringLiteral(";;"));
}

bool ConfirmReplace(QWidget* owner, const QStringList& paths) {
    QStringList existing;
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) {
            existing << QDir::toNativeSeparators(path);
        }
    }
    if (existing.isEmpty()) {
        return true;
    }
    const QString text =
        existing.size() == 1
            ? QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(existing.front())
            : QStringLiteral(
                  "These files already exist:\n%1\nDo you want to "
                  "replace them?")
                  .arg(existing.join(QLatin1Char('\n')));
    // Only an explicit Yes counts: closing the box yields IDNO, which leaves the files alone.
    return MessageBox(owner, text, QString(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}
