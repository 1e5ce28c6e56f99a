#pragma once

#include <QObject>
#include <QPointer>

#include "archive_search_window/archive_search_dlg.h"

class CSkinDialog;

// The main window's archive search command: the button "search" and Ctrl+F open the search
// window (made on first use, then shown again as it was left). A skin without the window's
// description leaves the key and the button without effect.
class CArchiveSearchCommands : public QObject {
    Q_OBJECT
public:
    CArchiveSearchCommands(CSkinDialog* window, ArchiveSearchWindowHost host);
    ~CArchiveSearchCommands() override;

    void Bind();
    void OnOpen();
    CArchiveSearchDlg* Window() const;

private:
    CSkinDialog* window_;
    ArchiveSearchWindowHost host_;
    QPointer<CArchiveSearchDlg> dialog_;
};
