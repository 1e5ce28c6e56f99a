#pragma once

#include <QDialog>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "card/fat32_formatter.h"
#include "card/removable_drive.h"
#include "platform/win_types.h"

class CSkin;
class CTextProgressCtrl;

// The small dialog that shows a text progress bar while a worker thread formats the card
// with FAT32. It ends as accepted (IDOK) when the format succeeded and as cancelled
// (IDCANCEL) when it failed or could not start; the user cannot end it: Enter, Escape and
// Space are swallowed and it has no close box. The system is kept from suspending while the
// worker runs.
class CFormatDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kProgressId = 1013;
    // Posted by the worker when the format is over: wParam the success flag, lParam 0.
    static constexpr UINT kFormatDoneMessage = 1125;

    explicit CFormatDlg(QWidget* parent = nullptr);
    // Waits for the worker; a format still running is asked to stop first.
    ~CFormatDlg() override;

    // The device (or image file) to format and, when known, what it was when the user
    // confirmed it; the format refuses a target that is no longer the same.
    void SetTarget(const std::string& path, std::optional<DeviceIdentity> identity = {});
    void SetSkin(CSkin* skin) { skin_ = skin; }

    CTextProgressCtrl* Progress() const { return progress_; }
    bool IsRunning() const { return running_; }
    // The formatter's outcome; complete once the done message has arrived.
    FatFormatResult Result() const;

public slots:
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void WorkerMain();
    // Runs on the worker: sets the bar on the window's thread and waits until it is done.
    // False once the dialog is going away.
    bool SetProgressFromWorker(int percent);
    void OnFormatDone(bool success);

    std::string target_;
    std::optional<DeviceIdentity> identity_;
    CSkin* skin_ = nullptr;
    CTextProgressCtrl* progress_ = nullptr;
    std::thread worker_;
    bool initialised_ = false;
    bool running_ = false;  // window thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;
    FatFormatResult result_;
};
