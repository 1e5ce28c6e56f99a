#pragma once

#include <QString>

#include "skin/skin_dialog.h"

class CCalendarCtrl;
class CMapCtrl;

// The archive window: the calendar of the days that hold recordings ("archive_calendar",
// kind 20), a line that says what it shows ("archive_note", a static) and the map of the
// chosen days' routes ("archive_map", kind 7). Every control is optional. Its close button and
// a close request only hide it; its owner keeps it for the next time.
class CArchiveDlg : public CSkinDialog {
    Q_OBJECT
public:
    explicit CArchiveDlg(const QString& descriptionName, QWidget* owner = nullptr);
    ~CArchiveDlg() override;

    CCalendarCtrl* Calendar() const;
    CMapCtrl* Map() const;
    void SetNote(const QString& text);
    QString Note() const;
    void OnClose();

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void showEvent(QShowEvent* event) override;

private:
    QString descriptionName_;
};
