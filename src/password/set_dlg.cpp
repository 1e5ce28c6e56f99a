/*
 * Runs the dialog for a first password: after the skin has loaded, the ok button and the callback
 * given to SetUpPasswordKeys both lead to OnOk, which turns the confirmed entry into its stored
 * form and closes with IDOK.
 */
#include "password/set_dlg.h"

#include "password/password_dialog_support.h"
#include "password/password_hash.h"
#include "platform/message_box.h"
#include "skin/control_kind_table.h"

CSetDlg::CSetDlg(const QString& descriptionName, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), descriptionName_(descriptionName) {}

CSetDlg::~CSetDlg() = default;

bool CSetDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadPasswordDialogSkin(*this, descriptionName_)) {
        return false;
    }
    BindEvent(QStringLiteral("ok"), kSkinImgButton, kSkinEventClick, this, &CSetDlg::OnOk);
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CSetDlg::OnCancel);
    BindEvent(QStringLiteral("cancel"), kSkinImgButton, kSkinEventClick, this, &CSetDlg::OnCancel);
    SetUpPasswordKeys(*this, {"n_pw", "c_pw"}, [this] { OnOk(); });
    return true;
}

void CSetDlg::OnOk() {
    std::u16string password = ReadConfirmedNewPassword(*this);
    if (password.empty()) {
        ShowPasswordRejection(*this);
        return;
    }
    std::u16string stored = HashPassword(password);
    // Wiped before the hash is checked, so the failure return below leaves no plain text in this
    // variable either.
    WipePassword(password);
    // Empty means no hash could be made; the dialog stays open and newSignature_ keeps its earlier
    // value.
    if (stored.empty()) {
        ShowPasswordRejection(*this);
        return;
    }
    newSignature_ = std::move(stored);
    ClearPasswordBox(*this, QStringLiteral("n_pw"));
    ClearPasswordBox(*this, QStringLiteral("c_pw"));
    done(IDOK);
}

void CSetDlg::OnCancel() {
    done(IDCANCEL);
}
