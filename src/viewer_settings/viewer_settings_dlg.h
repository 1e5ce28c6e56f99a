#pragma once

#include <QString>
#include <functional>

#include "skin/skin_dialog.h"
#include "viewer_settings/viewer_settings_values.h"

class CEditEx;

// The viewer's settings window: the archive's folder (with a folder browser) and quota, the
// trip gap, the three moment thresholds in g and the speed unit. Save checks every field
// against its range; a value out of it, or no number, is named in the window's status with
// its range and nothing is applied or stored. Otherwise the values go to `apply`, which puts
// them to use at once and stores them. Not modal: the viewer plays on beside it, and the
// change shows there while the window stays open. Closing it hides it.
class CViewerSettingsDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr const char* kDescriptionName = "prefs.xml";
    using Current = std::function<ViewerSettingValues()>;
    // Applies and stores; false with the reason when storing failed.
    using Apply = std::function<bool(const ViewerSettingValues& values, QString* error)>;

    CViewerSettingsDlg(Current current, Apply apply, QWidget* parent = nullptr);
    ~CViewerSettingsDlg() override;

    // The fields show the values in use, the status nothing.
    void ShowCurrent();
    // The fields as the user left them.
    ViewerSettingTexts FieldTexts() const;
    QString Status() const { return status_; }

    void OnSave();
    void OnClose();
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString Text(const QString& key, const QString& fallback) const;
    CEditEx* Edit(const char* name) const;
    QString FieldText(const char* name) const;
    void SetFieldText(const char* name, const QString& text);
    void SetStatus(const QString& text);

    Current current_;
    Apply apply_;
    QString status_;
};
