#include "telemetry/map_dlg.h"

#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

CMapDlg::CMapDlg(const QString& skinName, QWidget* ownerWindow)
    : CSkinDialog(kSkinTemplateId, ownerWindow), skinName_(skinName) {}

CMapDlg::~CMapDlg() = default;

bool CMapDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadSkinOrClose(*this, skinName_)) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CMapDlg::OnClose);
    return true;
}

QWidget* CMapDlg::Map() const {
    return FindControl(kSkinMap, QStringLiteral("trace_map"));
}

void CMapDlg::OnClose() {
    if (owner_ != nullptr) {
        hide();
        owner_->OnMapWindowClosed();
    }
}

void CMapDlg::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    // Asked for by the user: it comes to the front with the keyboard, also when it was only
    // hidden behind other windows.
    raise();
    activateWindow();
}

LRESULT CMapDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The window goes for good; the owner holds it by a guarded pointer.
        hide();
        deleteLater();
        return 0;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}
