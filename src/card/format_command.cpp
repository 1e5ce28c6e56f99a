/*
 * Takes the user from a list of removable cards to a formatted one through a chain of modal steps,
 * most of which can end the command early. The picked drive is copied, confirmed by name, checked
 * again and cleared of its mounts, and only then handed to the format dialog. Device paths and the
 * unmount function come from one shared set of hooks, so listing and checking look at the same
 * device tree.
 */
#include "card/format_command.h"

#include <QString>
#include <vector>

#include "card/card_unmount.h"
#include "card/format_dlg.h"
#include "card/format_target_check.h"
#include "card/sel_drive_dlg.h"
#include "platform/cursors.h"
#include "platform/message_box.h"
#include "skin/skin.h"
#include "skin/skin_dialog.h"
#include "skin/skin_items.h"

namespace {

// One instance for the whole program, built on first use. It has no lock, and MakeSafe holds a
// reference to it while it unmounts, so replace it only while no command runs.
FormatCommandHooks& Hooks() {
    static FormatCommandHooks hooks;
    return hooks;
}

bool HasText(CSkin* skin, const QString& key) {
    return skin != nullptr && skin->Items().FindText(key) != nullptr;
}

QString Caption(CSkin* skin) {
    return skin != nullptr ? skin->FindText(QStringLiteral("format_dlg_title")) : QString();
}

void ShowRefusal(CSkinDialog* mainWindow, const std::string& message) {
    MessageBox(mainWindow, QString::fromStdString(message), Caption(mainWindow->Skin()),
               MB_ICONWARNING | MB_OK);
}

// Unmounts the card's own file systems and checks again; false (with the message shown)
// when the card is still not safe to format.
bool MakeSafe(CSkinDialog* mainWindow, const RemovableDrive& chosen, FormatTargetCheck* check) {
    const FormatCommandHooks& hooks = Hooks();
    *check = CheckFormatTarget(hooks.roots, chosen);
    if (check->code == FormatCheckCode::kNeedsUnmount) {
        const std::string stillMounted = check->message;
        // The first unmount that fails ends the attempt; mounts already undone stay undone. The
        // check is replaced only after the loop, because the loop walks its mounts.
        for (const CardMount& mount : check->mounts) {
            const bool unmounted =
                hooks.unmount ? hooks.unmount(mount) : UnmountCardFileSystem(mount);
            if (!unmounted) {
                ShowRefusal(mainWindow, stillMounted);
                return false;
            }
        }
        *check = CheckFormatTarget(hooks.roots, chosen);
    }
    // There is a single round of unmounting. A card mounted again in the meantime comes back as
    // kNeedsUnmount, which is not kOk, and is refused here.
    if (check->code != FormatCheckCode::kOk) {
        ShowRefusal(mainWindow, check->message);
        return false;
    }
    return true;
}

}  // namespace

FormatCommandHooks SetFormatCommandHooks(FormatCommandHooks hooks) {
    FormatCommandHooks previous = std::move(Hooks());
    Hooks() = std::move(hooks);
    return previous;
}

void RunFormatCommand(CSkinDialog* mainWindow) {
    if (mainWindow == nullptr) {
        return;
    }
    CSkin* skin = mainWindow->Skin();
    std::vector<RemovableDrive> drives;
    {
        CWaitCursor wait;
        drives = ListRemovableDrives(Hooks().roots);
    }
    if (drives.empty()) {
        // Said only when the skin has the words for it.
        if (skin != nullptr) {
            skin->SkinMessageBox(mainWindow, QStringLiteral("format_no_card"),
                                 QStringLiteral("format_dlg_title"), MB_ICONINFORMATION | MB_OK);
        }
        return;
    }

    RemovableDrive chosen;
    {
        CSelDriveDlg select(mainWindow);
        select.SetSkin(skin);
        for (const RemovableDrive& drive : drives) {
            select.AddDrive(QString::fromStdString(drive.displayText));
        }
        if (select.exec() != IDOK) {
            return;
        }
        // Entries were added in the order of drives, so the selection is an index into it: with
        // two cards 0 and 1 are valid, while -1 or 2 ends the command.
        const int index = select.SelectedIndex();
        if (index < 0 || index >= static_cast<int>(drives.size())) {
            return;
        }
        chosen = drives[static_cast<size_t>(index)];
    }

    // The confirmation names the card, so the user confirms exactly this one.
    if (!HasText(skin, QStringLiteral("format_warning"))) {
        return;
    }
    // HasText has shown that skin is not null, and the calls on it from here to the end rely on
    // that.
    const QString warning = skin->FindText(QStringLiteral("format_warning")) +
                            QStringLiteral("\n\n") + QString::fromStdString(chosen.displayText);
    if (MessageBox(mainWindow, warning, Caption(skin), MB_ICONWARNING | MB_OKCANCEL) != IDOK) {
        return;
    }

    FormatTargetCheck check;
    if (!MakeSafe(mainWindow, chosen, &check)) {
        return;
    }

    int result = IDCANCEL;
    FatFormatResult outcome;
    {
        CFormatDlg format(mainWindow);
        // The identity comes from the check just made, so it describes the device as it was after
        // any unmounts.
        format.SetTarget(chosen.devicePath, check.drive.identity);
        format.SetSkin(skin);
        result = format.exec();
        outcome = format.Result();
    }
    if (result == IDOK) {
        skin->SkinMessageBox(mainWindow, QStringLiteral("format_complete"),
                             QStringLiteral("format_dlg_title"), MB_ICONINFORMATION);
        return;
    }
    if (!HasText(skin, QStringLiteral("format_failure"))) {
        return;
    }
    QString failure = skin->FindText(QStringLiteral("format_failure"));
    if (!outcome.message.empty()) {
        failure += QStringLiteral("\n\n") + QString::fromStdString(outcome.message);
    }
    MessageBox(mainWindow, failure, Caption(skin), MB_ICONINFORMATION);
}
