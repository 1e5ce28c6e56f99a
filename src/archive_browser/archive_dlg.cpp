/*
 * Builds the archive window from its skin description and hands out its calendar, map and note
 * line. OnInitDialog() has to succeed before the window is used, as it loads the skin and connects
 * the close button. The controls are looked up by name at each call, so nothing is cached that a
 * missing control could leave dangling.
 */
#include "archive_browser/archive_dlg.h"

#include <QLabel>
#include <QPalette>

#include "controls/calendar_ctrl.h"
#include "platform/message_numbers.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"
#include "skin/skin.h"
#include "telemetry/map_ctrl.h"

CArchiveDlg::CArchiveDlg(const QString& descriptionName, QWidget* owner)
    : CSkinDialog(kSkinTemplateId, owner), descriptionName_(descriptionName) {}

CArchiveDlg::~CArchiveDlg() = default;

bool CArchiveDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // The steps below look for controls of the loaded skin, so a failed load ends here, and false
    // tells the caller to drop the window.
    if (!LoadSkinOrClose(*this, descriptionName_)) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this,
              &CArchiveDlg::OnClose);
    // The note stands on the window's dark ground, as the main window's texts do.
    if (auto* note =
            qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("archive_note")))) {
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE8, 0xEB, 0xEF));
        note->setPalette(palette);
    }
    return true;
}

// Null both when the skin has no such control and when it is of another class, so callers have to
// check.
CCalendarCtrl* CArchiveDlg::Calendar() const {
    return qobject_cast<CCalendarCtrl*>(
        FindControl(kSkinCalendar, QStringLiteral("archive_calendar")));
}

CMapCtrl* CArchiveDlg::Map() const {
    return qobject_cast<CMapCtrl*>(FindControl(kSkinMap, QStringLiteral("archive_map")));
}

void CArchiveDlg::SetNote(const QString& text) {
    if (auto* label =
            qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("archive_note")))) {
        label->setText(text);
        Skin()->RedrawBackground(QStringLiteral("archive_note"), kSkinStatic);
    }
}

QString CArchiveDlg::Note() const {
    // An empty result can mean a blank note or a skin without one.
    auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("archive_note")));
    return label != nullptr ? label->text() : QString();
}

void CArchiveDlg::OnClose() {
    hide();
}

void CArchiveDlg::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    // Asked for by the user: it comes to the front with the keyboard.
    raise();
    activateWindow();
}

LRESULT CArchiveDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Returning here keeps the close message from the base class; all other messages still go to
    // it.
    if (message == WM_CLOSE) {
        // Kept for the next time the archive is opened; its calendar keeps the month shown.
        hide();
        return 0;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}
