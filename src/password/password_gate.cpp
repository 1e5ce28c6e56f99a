#include "password/password_gate.h"

#include "password/auth_dlg.h"
#include "password/password_hash.h"
#include "password/set_dlg.h"
#include "platform/message_box.h"

PasswordGateAnswer AskPassword(const PasswordGateWindows& windows, std::u16string& signature,
                               const std::function<void()>& storeNow, QWidget* owner) {
    if (signature.empty()) {
        CSetDlg set(windows.set, owner);
        if (set.exec() != IDOK || set.NewSignature().empty()) {
            return PasswordGateAnswer::kGaveUp;
        }
        signature = set.NewSignature();
        storeNow();
        return PasswordGateAnswer::kRight;
    }
    const std::u16string before = signature;
    CAuthDlg auth(windows.auth, &signature, owner);
    auth.SetChangeDescription(windows.change);
    const bool entered = auth.exec() == IDOK;
    // The stored value may be a salted hash, so the entered password is verified against it;
    // an old-style digest is replaced by a hash once the right password has been entered.
    const bool right = entered && CheckPasswordAndUpgrade(auth.EnteredPassword(), signature);
    if (signature != before) {
        storeNow();
    }
    if (!entered) {
        return PasswordGateAnswer::kGaveUp;
    }
    return right ? PasswordGateAnswer::kRight : PasswordGateAnswer::kWrong;
}
