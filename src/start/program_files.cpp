/*
 * Derives the viewer's paths from the executable's path, ending each folder with a slash so that a
 * file name can be appended directly.
 */
#include "start/program_files.h"

#include <QFileInfo>

#include "foundation/program_data_folder.h"

namespace {

// Only the last suffix is dropped: "viewer.1.exe" gives "viewer.1.xml".
QString SettingsDescriptionName(const QString& executablePath) {
    return QFileInfo(executablePath).completeBaseName() + QStringLiteral(".xml");
}

}  // namespace

QString ExecutableFolder(const QString& executablePath) {
    QString folder = QFileInfo(executablePath).absolutePath();
    // absolutePath ends with a slash only for the root, which must not get a second one.
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

QString SettingsDescriptionPath(const QString& executablePath) {
    return ProgramFolder(executablePath) + SettingsDescriptionName(executablePath);
}

QString ProgramFolder(const QString& executablePath) {
    const std::filesystem::path folder =
        ProgramDataFolder(ExecutableFolder(executablePath).toStdU16String(),
                          SettingsDescriptionName(executablePath).toStdU16String());
    QString text = QString::fromStdU16String(folder.u16string());
    if (!text.endsWith(u'/')) {
        text += u'/';
    }
    return text;
}
