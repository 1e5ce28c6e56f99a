#include "platform/browse_for_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <utility>

#include "platform/main_window.h"

namespace {

BrowseForFolderHandler& CurrentHandler() {
    static BrowseForFolderHandler handler;
    return handler;
}

QString ShowBrowser(const BrowseForFolderRequest& request) {
    QWidget* owner = request.owner != nullptr ? request.owner : AppMainWindow();
    QFileDialog dialog(owner, request.title);
    dialog.setFileMode(QFileDialog::Directory);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!request.allowNewFolders) {
        options |= QFileDialog::ReadOnly;
    }
    dialog.setOptions(options);
    const QFileInfo start(request.startFolder);
    if (!request.startFolder.isEmpty() && start.isDir()) {
        // Open the folder above the start folder with the start folder selected, so accepting
        // at once gives the start folder back.
        const QString absolute = QDir::cleanPath(start.absoluteFilePath());
        const QFileInfo cleaned(absolute);
        if (cleaned.isRoot()) {
            dialog.setDirectory(absolute);
        } else {
            dialog.setDirectory(cleaned.absolutePath());
            dialog.selectFile(cleaned.fileName());
        }
    } else {
        // Nothing to come back to: the user's home, not the browser's default of the working
        // folder, which is the program's skin folder.
        dialog.setDirectory(QDir::homePath());
    }
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return QString();
    }
    return QDir::cleanPath(chosen.first());
}

}  // namespace

QString BrowseForFolder(const QString& title, const QString& startFolder, QWidget* owner,
                        bool allowNewFolders) {
    const BrowseForFolderRequest request{title, startFolder, owner, allowNewFolders};
    BrowseForFolderHandler handler = CurrentHandler();
    if (handler) {
        return handler(request);
    }
    return ShowBrowser(request);
}

BrowseForFolderHandler SetBrowseForFolderHandler(BrowseForFolderHandler handler) {
    return std::exchange(CurrentHandler(), std::move(handler));
}
