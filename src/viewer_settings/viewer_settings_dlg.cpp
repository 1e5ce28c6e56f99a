/*
 * Shows the settings as text in the controls of a skin and turns the edited text back into values
 * on Save. ShowCurrent fills the fields through the `current` callback; OnSave reads them with
 * FieldTexts, has ReadViewerSettings check them and passes the result to `apply`. Controls are
 * looked up by name at each use, and a skin may leave some out, so each access allows for a null
 * control. Outcomes go through SetStatus.
 */
#include "viewer_settings/viewer_settings_dlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <utility>

#include "controls/edit_ex.h"
#include "platform/browse_for_folder.h"
#include "platform/message_box.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

namespace {

const QString kSpeedUnit = QStringLiteral("speed_unit");

}  // namespace

CViewerSettingsDlg::CViewerSettingsDlg(Current current, Apply apply, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), current_(std::move(current)), apply_(std::move(apply)) {
    setModal(false);
}

CViewerSettingsDlg::~CViewerSettingsDlg() = default;

// The skin has to be loaded before events are bound and fields filled, since both look for its
// controls. On false the caller has to dispose of the dialog.
bool CViewerSettingsDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadSkinOrClose(*this, QString::fromLatin1(kDescriptionName))) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this,
              &CViewerSettingsDlg::OnClose);
    BindEvent(QStringLiteral("save"), kSkinImgButton, kSkinEventClick, this,
              &CViewerSettingsDlg::OnSave);
    BindEvent(QStringLiteral("browse"), kSkinImgButton, kSkinEventClick, this,
              &CViewerSettingsDlg::OnBrowse);
    ShowCurrent();
    return true;
}

// The skin's own wording wins over the built-in English. A skin's text for "store_failed" needs a
// %1 to show the reason.
QString CViewerSettingsDlg::Text(const QString& key, const QString& fallback) const {
    const QString text = FindText(key);
    return text.isEmpty() ? fallback : text;
}

// Null when the skin has no such edit box, and also when the control found is of another class.
CEditEx* CViewerSettingsDlg::Edit(const char* name) const {
    return qobject_cast<CEditEx*>(FindControl(kSkinEditBox, QString::fromLatin1(name)));
}

// Gives an empty string both for an empty field and for a missing one; FieldTexts asks Edit first
// to tell them apart.
QString CViewerSettingsDlg::FieldText(const char* name) const {
    const CEditEx* edit = Edit(name);
    return edit != nullptr ? edit->Text() : QString();
}

void CViewerSettingsDlg::SetFieldText(const char* name, const QString& text) {
    if (CEditEx* edit = Edit(name)) {
        edit->SetText(text);
    }
}

void CViewerSettingsDlg::ShowCurrent() {
    const ViewerSettingTexts texts = TextsOf(current_ ? current_() : ViewerSettingValues());
    SetFieldText("folder", texts.archiveFolder);
    SetFieldText("quota", texts.archiveQuotaGB);
    SetFieldText("gap", texts.tripGapSeconds);
    SetFieldText("braking", texts.braking);
    SetFieldText("acceleration", texts.acceleration);
    SetFieldText("cornering", texts.cornering);
    if (auto* unit = qobject_cast<QComboBox*>(FindControl(kSkinComboBox, kSpeedUnit))) {
        // An entry the list does not have selects nothing: unit 1 in a list of one entry gives -1.
        unit->setCurrentIndex(texts.speedUnit < unit->count() ? texts.speedUnit : -1);
    }
    SetStatus(QString());
}

ViewerSettingTexts CViewerSettingsDlg::FieldTexts() const {
    // A field the skin leaves out keeps the value in use.
    const ViewerSettingTexts now = TextsOf(current_ ? current_() : ViewerSettingValues());
    const auto field = [this](const char* name, const QString& fallback) {
        return Edit(name) != nullptr ? FieldText(name) : fallback;
    };
    ViewerSettingTexts texts;
    texts.archiveFolder = field("folder", now.archiveFolder);
    texts.archiveQuotaGB = field("quota", now.archiveQuotaGB);
    texts.tripGapSeconds = field("gap", now.tripGapSeconds);
    texts.braking = field("braking", now.braking);
    texts.acceleration = field("acceleration", now.acceleration);
    texts.cornering = field("cornering", now.cornering);
    const auto* unit = qobject_cast<QComboBox*>(FindControl(kSkinComboBox, kSpeedUnit));
    // A list with nothing chosen gives -1, which ReadViewerSettings refuses.
    texts.speedUnit = unit != nullptr ? unit->currentIndex() : now.speedUnit;
    return texts;
}

void CViewerSettingsDlg::OnSave() {
    ViewerSettingRefusal refusal;
    const std::optional<ViewerSettingValues> values = ReadViewerSettings(FieldTexts(), &refusal);
    if (!values) {
        // refusal.sentence has its range filled in already, so it can stand in as it is when the
        // skin has no text for the field.
        SetStatus(Text(RangeTextKey(refusal.field), refusal.sentence));
        return;
    }
    QString error;
    if (apply_ && !apply_(*values, &error)) {
        // At this point the values are in use although the file was not written, so the sentence
        // must not read like a refusal.
        SetStatus(Text(QStringLiteral("store_failed"),
                       QStringLiteral("The viewer uses the new settings now, but they could not "
                                      "be stored for the next start: %1"))
                      .arg(error));
        return;
    }
    SetStatus(Text(QStringLiteral("saved"), QStringLiteral("Saved. The viewer uses them now.")));
}

void CViewerSettingsDlg::OnBrowse() {
    // Browsing starts from what the field says now, saved or not, with "~" expanded. The choice
    // only fills the field; it takes effect on Save. An empty result leaves the field alone.
    const QString chosen =
        BrowseForFolder(Text(QStringLiteral("browse_title"), QStringLiteral("Archive folder")),
                        ExpandedArchiveFolder(FieldText("folder").trimmed()), this, true);
    if (!chosen.isEmpty()) {
        SetFieldText("folder", chosen);
    }
}

void CViewerSettingsDlg::OnClose() {
    hide();
}

void CViewerSettingsDlg::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps the dialog alive, so the next opening shows this same object again.
    event->ignore();
    OnClose();
}

void CViewerSettingsDlg::SetStatus(const QString& text) {
    // Kept apart from the label, so Status() answers in a skin without one too.
    status_ = text;
    if (auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("status")))) {
        label->setText(text);
        Skin()->RedrawBackground(QStringLiteral("status"), kSkinStatic);
    } else if (!text.isEmpty()) {
        // A skin without the status line still says why nothing was stored.
        MessageBox(this, text, windowTitle(), MB_OK | MB_ICONINFORMATION);
    }
}
