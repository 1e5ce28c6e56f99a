/*
 * Keeps one folder path per kind of file in the settings store. FolderFor tests the stored folder
 * again on every call, so one that was deleted since then falls through to the standard location
 * and after that to the home folder.
 */
#include "reports/save_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

std::u16string_view ValueName(SaveKind kind) {
    return kind == SaveKind::kSnapshot ? std::u16string_view(u"Snapshot")
                                       : std::u16string_view(u"Report");
}

// An empty path has to fail: writableLocation returns one when it can determine no location, and
// QDir would take it for the current folder.
bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

SaveFolders::SaveFolders(SettingsRoot root, std::u16string subkey, SettingsBackend& store)
    : root_(root), subkey_(std::move(subkey) + u"\\SaveFolders"), store_(store) {}

QString SaveFolders::FolderFor(SaveKind kind) const {
    std::u16string stored;
    if (store_.ReadText(root_, subkey_, ValueName(kind), stored)) {
        const QString folder = QString::fromStdU16String(stored);
        if (IsFolder(folder)) {
            return QDir(folder).absolutePath();
        }
    }
    const QString first = QStandardPaths::writableLocation(kind == SaveKind::kSnapshot
                                                               ? QStandardPaths::PicturesLocation
                                                               : QStandardPaths::DocumentsLocation);
    return IsFolder(first) ? QDir(first).absolutePath() : QDir::homePath();
}

void SaveFolders::Remember(SaveKind kind, const QString& chosenPath) {
    if (chosenPath.isEmpty()) {
        return;
    }
    // The parent folder of the path, so the file itself need not exist yet.
    const QString folder = QFileInfo(chosenPath).absolutePath();
    if (IsFolder(folder)) {
        // A setting that cannot be written costs only the convenience.
        store_.WriteText(root_, subkey_, ValueName(kind), folder.toStdU16String());
    }
}
