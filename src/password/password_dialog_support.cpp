#include "password/password_dialog_support.h"

#include <QApplication>

#include "controls/edit_ex.h"
#include "password/password_hash.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

const char* const kSkinLoadFailureText = "Fail to load skin xml file.\nReinstall program, please.";

bool LoadPasswordDialogSkin(CSkinDialog& dialog, const QString& descriptionName) {
    if (!dialog.LoadSkin(descriptionName)) {
        MessageBox(&dialog, QString::fromLatin1(kSkinLoadFailureText), QStringLiteral("Error"),
                   MB_ICONERROR);
        PostMessage(&dialog, WM_CLOSE);
        return false;
    }
    // A top-level window of its own (the skinned windows' default), so it has its own taskbar
    // entry while the main window is not shown yet.
    dialog.setWindowIcon(QApplication::windowIcon());
    return true;
}

std::u16string ReadPasswordBox(const CSkinDialog& dialog, const QString& name) {
    const auto* edit = qobject_cast<const CEditEx*>(dialog.FindControl(kSkinEditBox, name));
    if (edit == nullptr) {
        return std::u16string();
    }
    return edit->Text().toStdU16String();
}

void ClearPasswordBox(const CSkinDialog& dialog, const QString& name) {
    if (auto* edit = qobject_cast<CEditEx*>(dialog.FindControl(kSkinEditBox, name))) {
        edit->SetText(QString());
    }
}

std::u16string ReadConfirmedNewPassword(const CSkinDialog& dialog) {
    std::u16string fresh = ReadPasswordBox(dialog, QStringLiteral("n_pw"));
    std::u16string confirmation = ReadPasswordBox(dialog, QStringLiteral("c_pw"));
    const bool accepted = !fresh.empty() && !confirmation.empty() && fresh == confirmation;
    WipePassword(confirmation);
    if (!accepted) {
        WipePassword(fresh);
    }
    return fresh;
}

void ShowPasswordRejection(CSkinDialog& dialog) {
    if (CSkin* skin = dialog.Skin()) {
        skin->SkinMessageBox(&dialog, QStringLiteral("check_string"), QStringLiteral("app_title"),
                             MB_OK);
    }
}
