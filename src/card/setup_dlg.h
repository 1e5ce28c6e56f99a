#pragma once

#include <QString>
#include <QTimer>
#include <string>

#include "platform/message_numbers.h"
#include "skin/skin_dialog.h"

class CCorvaneConfig;
class CEditEx;
class CSkinDateTimePicker;
class QCheckBox;

// The camera settings window: reads the settings file of the card into the shared
// configuration, lets the user edit it through the drop-down lists and the camera number
// box, and writes it back, with the camera's clock file when the user asks for it.
//
// The owner sets the card path and the configuration, runs the window modally and reads the
// card path back afterwards (the user may have pointed at another card). It ends with IDOK
// after a save and with IDCANCEL otherwise; a cancelled window writes nothing, but changes
// already made stay in the configuration's image until the card is read again.
class CSetupDlg : public CSkinDialog {
    Q_OBJECT
public:
    // Posted to itself at the end of the initialisation: reads the card.
    static constexpr UINT kReadCardMessage = WM_USER + 50;

    explicit CSetupDlg(const QString& descriptionName, QWidget* parent = nullptr);
    ~CSetupDlg() override;

    void SetCardPath(const QString& cardPath) { cardPath_ = cardPath; }
    const QString& CardPath() const { return cardPath_; }
    // Not owned; it must outlive the window.
    void SetConfig(CCorvaneConfig* config) { config_ = config; }

    // The text the clock file gets on a save, composed from the two pickers.
    const QString& ClockText() const { return clockText_; }
    bool ClockSettingOn() const { return setClock_; }

    // Escape and the window's close request end the window as cancelled.
    void reject() override;

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ReadCard();
    void FillControls();
    void SwitchClockSetting(bool on);
    void ComposeClockText();
    // Until the user sets a picker, both show the system clock, so that a save gives the camera
    // the time of the save and not the time the window opened.
    void FollowSystemClock();

    void OnCancel();
    void OnSave();
    void OnDefault();
    void OnListChange(LPARAM control);
    void OnCameraNumberChange(LPARAM control);
    void StoreCameraNumber(CEditEx* edit);
    void OnClockCheck();
    void OnPickerChange(LPARAM record);

    // The message under `textKey`, or `fallback` when the description has no such text.
    void ShowSkinMessage(const QString& textKey, const QString& fallback);

    QCheckBox* ClockCheckBox() const;
    CSkinDateTimePicker* Picker(int kind, const QString& name) const;
    // The card path in the file system's own form.
    std::string CardRoot() const;

    QString descriptionName_;
    CCorvaneConfig* config_ = nullptr;
    QString clockText_;
    bool setClock_ = false;
    bool clockTouched_ = false;  // the user set a picker
    QTimer clockTimer_;
    QString cardPath_;
};

// Runs the camera settings window for the card at `lastFolder` and returns the card path to
// remember as the last folder, whether the window ended with a save or was cancelled.
QString RunCameraSettings(const QString& descriptionName, const QString& lastFolder,
                          CCorvaneConfig* config, QWidget* parent);
