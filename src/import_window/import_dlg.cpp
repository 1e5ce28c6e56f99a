/*
 * Shows an import's course in the skin's controls, which are looked up by name on every call; a
 * label or bar the skin lacks is skipped. A run goes through ShowStarted, then ShowProgress for
 * each report, then ShowEnd, which leaves the file and byte counts standing. ShowStarted and
 * ShowEnd also switch the Cancel button, so they need a loaded skin.
 */
#include "import_window/import_dlg.h"

#include <QCloseEvent>
#include <QLabel>

#include "controls/text_progress_ctrl.h"
#include "platform/message_numbers.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"
#include "skin/skin.h"

CImportDlg::CImportDlg(QWidget* parent) : CSkinDialog(kSkinTemplateId, parent) {
    setModal(false);
}

CImportDlg::~CImportDlg() = default;

bool CImportDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadSkinOrClose(*this, QString::fromLatin1(kDescriptionName))) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CImportDlg::OnClose);
    BindEvent(QStringLiteral("cancel"), kSkinImgButton, kSkinEventClick, this,
              &CImportDlg::OnCancel);
    // With this range SetBar can pass a percentage straight on as the position.
    if (auto* bar = qobject_cast<CTextProgressCtrl*>(
            FindControl(kSkinProgress, QStringLiteral("progress")))) {
        bar->SetRange(0, 100);
    }
    return true;
}

QString CImportDlg::Text(const char* key, const QString& fallback) const {
    const QString text = FindText(QString::fromLatin1(key));
    return text.isEmpty() ? fallback : text;
}

void CImportDlg::SetStatic(const char* name, const QString& text) {
    const QString key = QString::fromLatin1(name);
    if (auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, key))) {
        label->setText(text);
        Skin()->RedrawBackground(key, kSkinStatic);
    }
}

QString CImportDlg::Shown(const char* name) const {
    const auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, QString::fromLatin1(name)));
    return label != nullptr ? label->text() : QString();
}

void CImportDlg::SetBar(int percent) {
    if (auto* bar = qobject_cast<CTextProgressCtrl*>(
            FindControl(kSkinProgress, QStringLiteral("progress")))) {
        bar->SetPos(percent);
    }
}

// Clears what an earlier run left, since ShowEnd keeps its counts and hides Cancel.
void CImportDlg::ShowStarted() {
    for (const char* name : {"files", "bytes", "speed", "left", "current"}) {
        SetStatic(name, QString());
    }
    SetBar(0);
    SetStatic("status", Text("import_reading", QStringLiteral("Reading the card...")));
    Skin()->ShowControl(QStringLiteral("cancel"), kSkinImgButton, true);
}

void CImportDlg::ShowProgress(const ImportProgressTexts& texts) {
    SetStatic("files", texts.files);
    SetStatic("bytes", texts.bytes);
    SetStatic("speed", texts.speed);
    SetStatic("left", texts.left);
    SetStatic("current", texts.current);
    // The first report replaces the "Reading the card..." line.
    SetStatic("status", QString());
    SetBar(texts.percent);
}

void CImportDlg::ShowEnd(const QString& sentence, bool complete) {
    SetStatic("speed", QString());
    SetStatic("left", QString());
    SetStatic("current", QString());
    // An import that stopped early keeps the bar where the last report put it.
    if (complete) {
        SetBar(100);
    }
    SetStatic("status", sentence);
    Skin()->ShowControl(QStringLiteral("cancel"), kSkinImgButton, false);
}

// Changes nothing in the window: Cancel stays visible until ShowEnd hides it.
void CImportDlg::OnCancel() {
    emit CancelRequested();
}

void CImportDlg::OnClose() {
    // An import that runs goes on; the window comes back when it ends.
    hide();
}

// Ignoring the event makes Qt drop the close, so the window is only hidden and can be shown again.
void CImportDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}
