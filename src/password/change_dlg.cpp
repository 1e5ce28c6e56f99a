/*
 * Replaces the stored password in one pass: prove the old one, read the confirmed new one, hash
 * it, and only then overwrite the stored value. Each refusal shows the common rejection and
 * returns with the window open and the stored value untouched, so the user can try again. IDOK
 * therefore means that the new hash is in place.
 */
#include "password/change_dlg.h"

#include "password/password_dialog_support.h"
#include "password/password_hash.h"
#include "platform/message_box.h"
#include "skin/control_kind_table.h"

CChangeDlg::CChangeDlg(const QString& descriptionName, std::u16string* stored, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), stored_(stored), descriptionName_(descriptionName) {}

CChangeDlg::~CChangeDlg() = default;

bool CChangeDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadPasswordDialogSkin(*this, descriptionName_)) {
        return false;
    }
    BindEvent(QStringLiteral("change"), kSkinImgButton, kSkinEventClick, this,
              &CChangeDlg::OnChange);
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this,
              &CChangeDlg::OnCancel);
    BindEvent(QStringLiteral("cancel"), kSkinImgButton, kSkinEventClick, this,
              &CChangeDlg::OnCancel);
    SetUpPasswordKeys(*this, {"pw", "n_pw", "c_pw"}, [this] { OnChange(); });
    return true;
}

void CChangeDlg::OnChange() {
    if (stored_ == nullptr) {
        return;
    }
    // With nothing stored there is no old password to prove, and the "pw" box is not read.
    if (!stored_->empty()) {
        std::u16string old = ReadPasswordBox(*this, QStringLiteral("pw"));
        const bool known = !old.empty() && VerifyPassword(old, *stored_);
        // Wiped before the result is examined, so the refusal path leaves no copy in this string
        // either.
        WipePassword(old);
        if (!known) {
            ShowPasswordRejection(*this);
            return;
        }
    }
    std::u16string password = ReadConfirmedNewPassword(*this);
    if (password.empty()) {
        ShowPasswordRejection(*this);
        return;
    }
    std::u16string fresh = HashPassword(password);
    WipePassword(password);
    // HashPassword reports failure as an empty string; storing that would read back as no password
    // set.
    if (fresh.empty()) {
        ShowPasswordRejection(*this);
        return;
    }
    *stored_ = std::move(fresh);
    for (const char* name : {"pw", "n_pw", "c_pw"}) {
        ClearPasswordBox(*this, QString::fromLatin1(name));
    }
    done(IDOK);
}

void CChangeDlg::OnCancel() {
    done(IDCANCEL);
}
