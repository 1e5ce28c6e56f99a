#pragma once

#include <QString>

#include "skin/skin_dialog.h"

// The version of this build: the package's, set where the build is configured.
QString ViewerVersion();

// The small window with the program's version.
class CAboutDlg : public CSkinDialog {
    Q_OBJECT
public:
    CAboutDlg(const QString& descriptionName, const QString& version, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // What the "version" text shows: the description's "version_text", a space and the version.
    QString VersionLine() const;

protected:
    bool OnInitDialog() override;

private:
    void OnClose();

    QString descriptionName_;
    QString version_;
};
