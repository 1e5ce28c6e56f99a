#include "password/auth_dlg.h"

#include "password/change_dlg.h"
#include "password/password_dialog_support.h"
#include "password/password_hash.h"
#include "platform/message_box.h"
#include "skin/control_kind_table.h"

CAuthDlg::CAuthDlg(const QString& descriptionName, std::u16string* stored, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), stored_(stored), descriptionName_(descriptionName) {}

CAuthDlg::~CAuthDlg() {
    WipePassword(entered_);
}

bool CAuthDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadPasswordDialogSkin(*this, descriptionName_)) {
        return false;
    }
    BindEvent(QStringLiteral("ok"), kSkinImgButton, kSkinEventClick, this, &CAuthDlg::OnOk);
    BindEvent(QStringLiteral("change"), kSkinImgButton, kSkinEventClick, this, &CAuthDlg::OnChange);
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CAuthDlg::OnCancel);
    BindEvent(QStringLiteral("cancel"), kSkinImgButton, kSkinEventClick, this, &CAuthDlg::OnCancel);
    SetUpPasswordKeys(*this, {"pw"}, [this] { OnOk(); });
    return true;
}

void CAuthDlg::OnOk() {
    std::u16string password = ReadPasswordBox(*this, QStringLiteral("pw"));
    // An empty entry is refused with the window left open, so IDOK means something was typed, not
    // that it was correct.
    if (password.empty()) {
        ShowPasswordRejection(*this);
        return;
    }
    WipePassword(entered_);
    entered_ = std::move(password);
    ClearPasswordBox(*this, QStringLiteral("pw"));
    done(IDOK);
}

void CAuthDlg::OnChange() {
    // Hiding a modal window would end its run: it is made see-through instead while the change
    // window is up. The change window is this window's own, so it opens centred over it.
    const qreal opacity = windowOpacity();
    setWindowOpacity(0.0);
    {
        CChangeDlg change(changeDescription_, stored_, this);
        change.exec();
    }
    setWindowOpacity(opacity);
    // The keyboard went to the change window and does not come back by itself: what is typed
    // next is the password.
    FocusPasswordBox(*this, QStringLiteral("pw"));
}

void CAuthDlg::OnCancel() {
    done(IDCANCEL);
}
