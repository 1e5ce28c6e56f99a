#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "viewer_settings/viewer_settings_values.h"

class CAppRegistry;
class CSkinDialog;
class CTripView;
class CViewerSettingsDlg;

// What the settings window's command needs of the main window: where the values live (the
// variables the settings store has them bound to, so that storing one writes what is in use),
// the trips they regroup, and who shows speeds.
struct ViewerSettingsHost {
    // The window the button ("prefs") and the key are on, and the settings window's owner.
    CSkinDialog* window = nullptr;
    CAppRegistry* settings = nullptr;
    CTripView* trips = nullptr;
    std::u16string* archiveFolder = nullptr;
    uint32_t* archiveQuotaGB = nullptr;
    uint32_t* speedUnit = nullptr;
    // The speed unit changed: the gauge and the texts that give speeds follow.
    std::function<void()> speedUnitChanged;
};

// The viewer's settings command: the button "prefs" and Ctrl+Comma open the settings window;
// its Save puts the values to use at once (the speed unit on the gauge and in the trip
// window, the gap and thresholds in the list's trips, the archive's for the next import) and
// stores them in the settings file in one replacement. A skin without the window's
// description leaves the key and the button without effect.
class CViewerSettingsCommands : public QObject {
    Q_OBJECT
public:
    explicit CViewerSettingsCommands(ViewerSettingsHost host);
    ~CViewerSettingsCommands() override;

    void Bind();
    void OnOpen();
    CViewerSettingsDlg* Window() const;

    ViewerSettingValues Current() const;
    // Uses and stores `values`; false with the store's reason when the file was not written.
    bool Apply(const ViewerSettingValues& values, QString* error);

private:
    ViewerSettingsHost host_;
    QPointer<CViewerSettingsDlg> window_;
};
