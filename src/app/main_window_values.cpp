/*
 * Turns the main window's numbers into label text and derives its file paths from the executable's
 * path, keeping no state between calls. SettingsDescriptionPath joins the folder from
 * ProgramFolder to the description's file name. ProgramFolder hands that same name and the
 * executable's folder to ProgramDataFolder and adds a final "/" to the answer where it has none.
 */
#include "app/main_window_values.h"

#include <QFileInfo>

#include "foundation/program_data_folder.h"

QString VolumeText(uint32_t volume) {
    return QString::asprintf("%3u", static_cast<unsigned>(volume));
}

QString BrightnessText(int32_t brightness) {
    return QString::asprintf("%+3d", static_cast<int>(brightness));
}

QString RateText(int32_t rateTenths) {
    return QString::asprintf("%3.1f", static_cast<double>(static_cast<float>(rateTenths) / 10.0f));
}

SpeedSliderStep SpeedSliderStepAt(int32_t position) {
    SpeedSliderStep step;
    step.position = position;
    if (position >= 11) {
        step.rateTenths = position - 1;
    } else {
        // Integer division puts two positions on one rate: 9 and 10 both give 4 + 5 = 9 tenths,
        // and both put the thumb on 9.
        step.rateTenths = (position - 1) / 2 + 5;
        step.position = ((position - 1) / 2) * 2 + 1;
    }
    return step;
}

QString FormatClock(int32_t seconds) {
    const int32_t hours = seconds / 3600;
    // For 3725 seconds this is 62 - 60 = 2 minutes, shown as 01:02:05.
    const int32_t minutes = seconds / 60 - hours * 60;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                             static_cast<int>(seconds % 60));
}

namespace {

QString SettingsDescriptionName(const QString& executablePath) {
    return QFileInfo(executablePath).completeBaseName() + QStringLiteral(".xml");
}

}  // namespace

QString ExecutableFolder(const QString& executablePath) {
    QString folder = QFileInfo(executablePath).absolutePath();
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
