#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "reports/address_lookup.h"
#include "telemetry/gps.h"

class CAppRegistry;
class CSkinDialog;
class CVrkPlayer;
class QWidget;

// What the snapshot and report commands need of the window they serve, filled in by the window.
struct CaptureCommandsHost {
    // The window in the picture: its skin's texts and boxes, the owner of the save windows.
    CSkinDialog* window = nullptr;
    std::function<CVrkPlayer*()> player;
    std::function<QWidget*()> traceMap;
    // The recording on screen: its front file, its rear file (empty: none) and its track.
    std::function<QString()> frontFile;
    std::function<QString()> rearFile;
    std::function<std::vector<CGps>()> track;
    // The settings whose file the save windows' last folders are kept beside.
    const CAppRegistry* settings = nullptr;
    QString templatePath;  // the report's workbook template
    QString addressKey;    // the address service's key: sent only over https, never shown
};

// The main window's commands that capture the moment shown, kept out of the window class: the
// snapshot (the window with its video as a picture) and the accident report (picture, workbook
// and evidence). Buttons: "photo" and "report". Both need a recording on screen: a playing one is
// paused first.
class CCaptureCommands : public QObject {
    Q_OBJECT
public:
    explicit CCaptureCommands(CaptureCommandsHost host);
    ~CCaptureCommands() override;

    void Bind();

    void OnPhoto();
    void OnReport();
    // Writes the window's picture to `path`; a failure shows its box.
    bool SaveCapture(const QString& path);
    // A playing recording is paused; with none on screen, the "error_capture" box and false.
    bool PauseForCapture();

    // The address service's request format instead of the skin's "address_url" (empty: the
    // skin's), and how long the report waits for it.
    void SetAddressUrl(const QString& urlFormat) { addressUrl_ = urlFormat; }
    void SetAddressLookupTimeout(int ms) { addressLookupTimeoutMs_ = ms; }

private:
    CaptureCommandsHost host_;
    QString addressUrl_;
    int addressLookupTimeoutMs_ = kAddressLookupTimeoutMs;
};
