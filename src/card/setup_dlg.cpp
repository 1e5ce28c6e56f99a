/*
 * Lets the user edit a camera's settings in a configuration object owned by the caller and writes
 * them to the card. Initialisation loads the skin, binds the control events, starts a one-second
 * clock timer and posts a message that reads the card and fills the controls. Edits go into the
 * configuration as they are reported, so a save only has to fetch the last camera number and
 * write. Two flags steer the clock: setClock_ says whether it is written at all, clockTouched_
 * whether the pickers hold the user's time or follow the system's.
 */
#include "card/setup_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QValidator>

#include "card/corvane_config.h"
#include "controls/edit_ex.h"
#include "platform/browse_for_folder.h"
#include "platform/message_box.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"
#include "skin/skin_date_time_picker.h"

namespace {

// These names serve both BindEvent and FindControl, so they must match the control names in the
// skin description.
const QString kTimeSave = QStringLiteral("ti_save");
const QString kDate = QStringLiteral("ti_date");
const QString kTime = QStringLiteral("ti_time");
const QString kCameraNumber = QStringLiteral("ca_num");

// The camera number field holds 16 bytes of UTF-8. Typing that would make the text longer
// than that is refused, so the box never shows more than the card gets. A longer text that
// is already there (a damaged field read with replacement characters) may still be
// shortened.
class CameraNumberValidator : public QValidator {
public:
    // The edit is also the validator's parent and deletes it, so edit_ stays valid as long as the
    // validator is in use.
    explicit CameraNumberValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int&) const override {
        // Counted in UTF-8 bytes, not characters: sixteen plain letters fit, but "é" takes two
        // bytes, so eight of them already fill the field.
        const qsizetype bytes = input.toUtf8().size();
        if (bytes <= static_cast<qsizetype>(CCorvaneConfig::kCameraNumberSize)) {
            return Acceptable;
        }
        return bytes < edit_->text().toUtf8().size() ? Intermediate : Invalid;
    }

private:
    QLineEdit* edit_;
};

}  // namespace

CSetupDlg::CSetupDlg(const QString& descriptionName, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), descriptionName_(descriptionName) {}

CSetupDlg::~CSetupDlg() = default;

// The controls can be looked up only once the skin is loaded. If loading fails, no event is bound,
// the timer does not start and the card is not read.
bool CSetupDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadSkinOrClose(*this, descriptionName_)) {
        return false;
    }
    // The check box text sits on the window's picture: it takes the window's colours and
    // paints no face of its own.
    if (QCheckBox* box = ClockCheckBox()) {
        box->setAutoFillBackground(false);
        box->setAttribute(Qt::WA_NoSystemBackground);
        QPalette colours = box->palette();
        colours.setColor(QPalette::ButtonText, palette().color(QPalette::WindowText));
        colours.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        box->setPalette(colours);
    }
    if (auto* edit = qobject_cast<CEditEx*>(FindControl(kSkinEditBox, kCameraNumber))) {
        edit->Edit()->setValidator(new CameraNumberValidator(edit->Edit()));
    }

    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CSetupDlg::OnCancel);
    BindEvent(QStringLiteral("cancel"), kSkinImgButton, kSkinEventClick, this,
              &CSetupDlg::OnCancel);
    BindEvent(QStringLiteral("save"), kSkinImgButton, kSkinEventClick, this, &CSetupDlg::OnSave);
    BindEvent(QStringLiteral("default"), kSkinImgButton, kSkinEventClick, this,
              &CSetupDlg::OnDefault);
    // All lists share one handler, which works out from the control pointer which setting has
    // changed.
    for (const std::u16string& name : CCorvaneConfig::IndexControlNames()) {
        BindEvent(QString::fromStdU16String(name), kSkinComboBox, kSkinEventChange, this,
                  &CSetupDlg::OnListChange);
    }
    BindEvent(kCameraNumber, kSkinEditBox, kSkinEventChange, this,
              &CSetupDlg::OnCameraNumberChange);
    BindEvent(kTimeSave, kSkinCheckBox, kSkinEventClick, this, &CSetupDlg::OnClockCheck);
    BindEvent(kDate, kSkinDate, kSkinEventChange, this, &CSetupDlg::OnPickerChange);
    BindEvent(kTime, kSkinTime, kSkinEventChange, this, &CSetupDlg::OnPickerChange);

    // Called once directly so that the pickers do not wait a second for the first timer tick.
    FollowSystemClock();
    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, &CSetupDlg::FollowSystemClock);
    clockTimer_.start();
    // Posted rather than called, so that the folder browser or error box ReadCard may open comes
    // up after initialisation has returned.
    PostMessage(this, kReadCardMessage);
    return true;
}

LRESULT CSetupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kReadCardMessage) {
        ReadCard();
        return 0;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CSetupDlg::reject() {
    done(IDCANCEL);
}

std::string CSetupDlg::CardRoot() const {
    return QFile::encodeName(cardPath_).toStdString();
}

// Tries the remembered path, then asks for a folder once, and closes the window if that fails too.
// The answer replaces cardPath_ even when it cannot be read, so the caller gets it back. The
// controls are filled only after a successful read.
void CSetupDlg::ReadCard() {
    if (config_ == nullptr) {
        PostMessage(this, WM_CLOSE);
        return;
    }
    // An empty path would name the file system's root, which is never the card here: the
    // user is asked for the card straight away.
    if (cardPath_.isEmpty() || !config_->ReadConfig(CardRoot())) {
        cardPath_ =
            BrowseForFolder(QStringLiteral("SD Card Drive selection."), cardPath_, this, false);
        if (cardPath_.isEmpty() || !config_->ReadConfig(CardRoot())) {
            Skin()->SkinMessageBox(this, QStringLiteral("error_nousb"), QStringLiteral("app_title"),
                                   MB_OK);
            PostMessage(this, WM_CLOSE);
            return;
        }
    }
    FillControls();
}

void CSetupDlg::FillControls() {
    if (config_ == nullptr) {
        return;
    }
    for (const std::u16string& name : CCorvaneConfig::IndexControlNames()) {
        auto* list =
            qobject_cast<QComboBox*>(FindControl(kSkinComboBox, QString::fromStdU16String(name)));
        if (list == nullptr) {
            continue;
        }
        // A value beyond the list's entries selects nothing, and the field keeps it.
        const int32_t index = config_->Index(name).value_or(-1);
        // In a list of three entries 2 is selected, while 3 or a missing value gives -1, which
        // OnListChange does not store.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    }
    if (auto* edit = qobject_cast<CEditEx*>(FindControl(kSkinEditBox, kCameraNumber))) {
        edit->SetText(QString::fromStdU16String(config_->CameraNumber()));
    }
    // Runs after a card is read and after the defaults are set, so choosing the defaults also
    // switches the clock setting off. clockTouched_ is left as it was.
    SwitchClockSetting(false);
}

// The one place that changes setClock_, which keeps the flag, the check box and the enabled state
// of both pickers in step.
void CSetupDlg::SwitchClockSetting(bool on) {
    setClock_ = on;
    if (CSkinDateTimePicker* date = Picker(kSkinDate, kDate)) {
        date->setEnabled(on);
    }
    if (CSkinDateTimePicker* time = Picker(kSkinTime, kTime)) {
        time->setEnabled(on);
    }
    if (QCheckBox* box = ClockCheckBox()) {
        box->setChecked(on);
    }
}

// Takes the day from one picker and the time from the other. If either is missing, clockText_
// keeps its former value.
void CSetupDlg::ComposeClockText() {
    CSkinDateTimePicker* date = Picker(kSkinDate, kDate);
    CSkinDateTimePicker* time = Picker(kSkinTime, kTime);
    if (date == nullptr || time == nullptr) {
        return;
    }
    const QDate day = date->date();
    const QTime clock = time->time();
    clockText_ = QString::fromStdU16String(CCorvaneConfig::FormatDateTime(
        day.year(), day.month(), day.day(), clock.hour(), clock.minute(), clock.second()));
}

void CSetupDlg::OnCancel() {
    done(IDCANCEL);
}

void CSetupDlg::OnSave() {
    if (config_ == nullptr) {
        done(IDCANCEL);
        return;
    }
    // The box reports its changes by posted messages; the last keystroke may not have arrived.
    StoreCameraNumber(qobject_cast<CEditEx*>(FindControl(kSkinEditBox, kCameraNumber)));
    // A failed write keeps the window open with everything the user set, so that the save
    // can be tried again once the card is put right.
    if (!config_->WriteConfig(CardRoot())) {
        ShowSkinMessage(QStringLiteral("error_save"),
                        QStringLiteral("The settings could not be written to the memory card."));
        return;
    }
    // The text dates from the click on the check box, so it is made anew here: ticked at 10:00:00
    // and saved at 10:05:30 with neither picker focused, it says 10:05:30. A time the user set is
    // left alone.
    if (setClock_ && !clockTouched_) {
        FollowSystemClock();
        ComposeClockText();
    }
    // The settings file is already written at this point. After a failure the window stays open,
    // and another save writes the settings again before it retries the clock.
    if (setClock_ && !config_->WriteDateTime(CardRoot(), clockText_.toStdU16String())) {
        ShowSkinMessage(QStringLiteral("error_clock"),
                        QStringLiteral("The settings were saved, but the camera clock could not "
                                       "be written to the memory card."));
        return;
    }
    done(IDOK);
}

void CSetupDlg::OnDefault() {
    if (config_ == nullptr) {
        return;
    }
    // Changes only the configuration in memory; the card keeps its settings until a save.
    config_->SetDefaults();
    FillControls();
}

// An index below zero means that nothing is selected, as when FillControls met a value outside the
// list. Storing it would overwrite that value.
void CSetupDlg::OnListChange(LPARAM control) {
    auto* list = LParamToPointer<QComboBox>(control);
    if (config_ == nullptr || list == nullptr || list->currentIndex() < 0) {
        return;
    }
    for (const std::u16string& name : CCorvaneConfig::IndexControlNames()) {
        if (FindControl(kSkinComboBox, QString::fromStdU16String(name)) == list) {
            config_->SetIndex(name, list->currentIndex());
            return;
        }
    }
}

void CSetupDlg::OnCameraNumberChange(LPARAM control) {
    StoreCameraNumber(LParamToPointer<CEditEx>(control));
}

// Reached from the posted change event and directly from OnSave, so the same text can arrive
// twice; the comparison makes the second call do nothing.
void CSetupDlg::StoreCameraNumber(CEditEx* edit) {
    if (config_ == nullptr || edit == nullptr) {
        return;
    }
    // Filling the box reports a change too; storing the text it was filled with would turn
    // bytes that are not UTF-8 into replacement characters.
    const std::u16string text = edit->Text().toStdU16String();
    if (text != config_->CameraNumber()) {
        config_->SetCameraNumber(text);
    }
}

void CSetupDlg::OnClockCheck() {
    QCheckBox* box = ClockCheckBox();
    if (box == nullptr) {
        return;
    }
    // The pickers and flag are switched first; the text is then composed at once, so that
    // ClockText() matches what the pickers show.
    SwitchClockSetting(box->isChecked());
    if (setClock_) {
        ComposeClockText();
    }
}

void CSetupDlg::OnPickerChange(LPARAM) {
    // Only the user's changes are reported; the clock's own updates are not.
    clockTouched_ = true;
    // The timer is not started again, and clockTouched_ stays set while the window lives, so from
    // here on the pickers belong to the user.
    clockTimer_.stop();
    ComposeClockText();
}

void CSetupDlg::FollowSystemClock() {
    if (clockTouched_) {
        return;
    }
    // One reading serves both pickers. Two readings around midnight could pair the old date with
    // 00:00:00.
    const QDateTime now = QDateTime::currentDateTime();
    for (CSkinDateTimePicker* picker : {Picker(kSkinDate, kDate), Picker(kSkinTime, kTime)}) {
        // A picker with the focus is passed over, so that the tick does not replace a value the
        // user is still typing.
        if (picker != nullptr && !picker->hasFocus()) {
            picker->SetSystemTime(now);
        }
    }
}

void CSetupDlg::ShowSkinMessage(const QString& textKey, const QString& fallback) {
    // A negative result is taken to mean that the skin has no such text, and the plain message box
    // shows the fallback instead.
    if (Skin()->SkinMessageBox(this, textKey, QStringLiteral("app_title"), MB_OK | MB_ICONERROR) <
        0) {
        MessageBox(this, fallback, FindText(QStringLiteral("app_title")), MB_OK | MB_ICONERROR);
    }
}

QCheckBox* CSetupDlg::ClockCheckBox() const {
    return qobject_cast<QCheckBox*>(FindControl(kSkinCheckBox, kTimeSave));
}

// Gives null when the control is missing or of another class, so callers check the result before
// using it.
CSkinDateTimePicker* CSetupDlg::Picker(int kind, const QString& name) const {
    return qobject_cast<CSkinDateTimePicker*>(FindControl(kind, name));
}

QString RunCameraSettings(const QString& descriptionName, const QString& lastFolder,
                          CCorvaneConfig* config, QWidget* parent) {
    CSetupDlg dialog(descriptionName, parent);
    // The path and configuration must be set before exec(), because the card is read from the
    // message posted during initialisation. With a null configuration the window closes itself.
    dialog.SetCardPath(lastFolder);
    dialog.SetConfig(config);
    dialog.exec();
    return dialog.CardPath();
}
