#pragma once

#include <QString>

// Where the viewer's own files are, from the path of its executable.

// The settings description: the executable's base name + ".xml" in the program folder.
QString SettingsDescriptionPath(const QString& executablePath);
// The folder of the executable with a final "/".
QString ExecutableFolder(const QString& executablePath);
// The folder of the viewer's own files (settings description, skin pack, skin pictures, report
// template) with a final "/": the executable's folder in a build tree, the package's data folder
// once installed.
QString ProgramFolder(const QString& executablePath);
