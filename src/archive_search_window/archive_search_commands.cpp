/*
 * Ties a button and a shortcut of the main window to one lazily made search dialog. Bind connects
 * both to OnOpen, which creates the dialog, keeps it only if it initialises, and afterwards just
 * brings it to the front.
 */
#include "archive_search_window/archive_search_commands.h"

#include <QKeySequence>
#include <QShortcut>
#include <string_view>
#include <utility>

#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"

CArchiveSearchCommands::CArchiveSearchCommands(CSkinDialog* window, ArchiveSearchWindowHost host)
    : window_(window), host_(std::move(host)) {}

CArchiveSearchCommands::~CArchiveSearchCommands() {
    // The dialog also has window_ as its parent; the QPointer turns null if it was deleted before
    // this, and deleting null does nothing.
    delete dialog_.data();
}

void CArchiveSearchCommands::Bind() {
    window_->BindEvent(QStringLiteral("search"), kSkinImgButton, kSkinEventClick, this,
                       &CArchiveSearchCommands::OnOpen);
    // Call Bind once: Qt treats two equal shortcuts in one window as ambiguous and activates
    // neither.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window_);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &CArchiveSearchCommands::OnOpen);
}

CArchiveSearchDlg* CArchiveSearchCommands::Window() const {
    return dialog_.data();
}

void CArchiveSearchCommands::OnOpen() {
    if (dialog_ == nullptr) {
        // Optional in a skin: without its description there is nothing to open.
        if (FindDescription(std::u16string_view(u"search.xml")) == nullptr) {
            return;
        }
        auto* dialog = new CArchiveSearchDlg(host_, window_);
        // dialog_ is set only after this succeeds, so a failed attempt is retried at the next
        // click.
        if (!dialog->InitDialog()) {
            delete dialog;
            return;
        }
        dialog_ = dialog;
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}
