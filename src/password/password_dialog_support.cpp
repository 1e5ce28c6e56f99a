/*
 * Shared groundwork of the password windows: loading the skin, handling Enter and the first focus,
 * and moving text out of the edit boxes. CAuthDlg loads the skin first and sets up the keys last,
 * then reads and clears its box when confirmed. Passwords are handed out as copies, which the
 * caller has to wipe.
 */
#include "password/password_dialog_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QStringList>
#include <utility>

#include "controls/edit_ex.h"
#include "password/password_hash.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"
#include "skin/skin_dialog.h"

bool LoadPasswordDialogSkin(CSkinDialog& dialog, const QString& descriptionName) {
    if (!LoadSkinOrClose(dialog, descriptionName)) {
        return false;
    }
    // A top-level window of its own (the skinned windows' default), so it has its own taskbar
    // entry while the main window is not shown yet.
    dialog.setWindowIcon(QApplication::windowIcon());
    return true;
}

namespace {

// Watches the window for its showing and for an Enter that no control took.
class PasswordKeys : public QObject {
public:
    // The dialog is the parent, so the filter goes away with it and the reference stays valid for
    // the filter's life.
    PasswordKeys(CSkinDialog& dialog, QStringList fields, std::function<void()> confirm)
        : QObject(&dialog),
          dialog_(dialog),
          fields_(std::move(fields)),
          confirm_(std::move(confirm)) {
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &dialog_) {
            return false;
        }
        if (event->type() == QEvent::Show) {
            FocusFirstField();
        } else if (event->type() == QEvent::KeyPress) {
            // Return is the main key and Enter the keypad's. Returning true keeps the key from the
            // dialog's own handling, so one press confirms once.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                confirm_();
                return true;
            }
        }
        return false;
    }

private:
    void FocusFirstField() {
        for (const QString& name : fields_) {
            if (QWidget* field = dialog_.FindControl(kSkinEditBox, name)) {
                // Asks whether the field itself is hidden inside the dialog, whatever the dialog's
                // own state. The names therefore stand in order of preference: a hidden or
                // disabled first box passes the focus to the next.
                if (field->isVisibleTo(&dialog_) && field->isEnabled()) {
                    field->setFocus(Qt::ActiveWindowFocusReason);
                    return;
                }
            }
        }
    }

    CSkinDialog& dialog_;
    QStringList fields_;
    std::function<void()> confirm_;
};

}  // namespace

void SetUpPasswordKeys(CSkinDialog& dialog, std::initializer_list<const char*> fields,
                       std::function<void()> confirm) {
    QStringList names;
    for (const char* field : fields) {
        names.push_back(QString::fromLatin1(field));
    }
    new PasswordKeys(dialog, std::move(names), std::move(confirm));
}

// A missing box and an empty one both give an empty string, which CAuthDlg::OnOk refuses.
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

// Gives the new password only if both boxes are filled and match exactly; "abc" with "abd" is
// refused.
std::u16string ReadConfirmedNewPassword(const CSkinDialog& dialog) {
    std::u16string fresh = ReadPasswordBox(dialog, QStringLiteral("n_pw"));
    std::u16string confirmation = ReadPasswordBox(dialog, QStringLiteral("c_pw"));
    // Decided before the wipe below, which destroys the confirmation needed for the comparison.
    // The confirmation is wiped either way, the new password only on refusal.
    const bool accepted = !fresh.empty() && !confirmation.empty() && fresh == confirmation;
    WipePassword(confirmation);
    if (!accepted) {
        WipePassword(fresh);
    }
    return fresh;
}

// Focus alone only picks the field within its window; keys reach it once that window is active,
// hence the activation first.
void FocusPasswordBox(CSkinDialog& dialog, const QString& name) {
    dialog.activateWindow();
    dialog.raise();
    if (QWidget* field = dialog.FindControl(kSkinEditBox, name)) {
        field->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// Leaves the dialog open for another try. The box comes from the skin, so without one nothing is
// shown.
void ShowPasswordRejection(CSkinDialog& dialog) {
    if (CSkin* skin = dialog.Skin()) {
        skin->SkinMessageBox(&dialog, QStringLiteral("check_string"), QStringLiteral("app_title"),
                             MB_OK);
    }
}
