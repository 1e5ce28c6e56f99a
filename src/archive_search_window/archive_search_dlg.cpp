/*
 * Collects the search fields, runs the query on a background task and lists what it found. OnFind
 * reads the form and, for the map's visible area, first waits for the map's answer or a timeout;
 * Run then turns the form into a query and starts SearchArchiveFolder off the window's thread.
 * ShowOutcome takes the result back, and a double-click hands the chosen hit's files to the host
 * for playing. The hits, their rows and the archive folder are replaced together, because the
 * double-click combines all three.
 */
#include "archive_search_window/archive_search_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <algorithm>
#include <utility>

#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "controls/edit_ex.h"
#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"
#include "skin/skin_date_time_picker.h"

namespace {

const QString kResults = QStringLiteral("results");

}  // namespace

// Works only on its arguments and touches no widget, which lets Run call it on the worker. An
// empty failure means the search itself worked, even when there are no hits.
ArchiveSearchOutcome SearchArchiveFolder(const QString& folder, const ArchiveSearchQuery& query) {
    ArchiveSearchOutcome outcome;
    outcome.archive = folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        outcome.failure = QStringLiteral(
                              "There is no archive at %1 yet. Import a card into it "
                              "first, or choose its folder in the viewer's settings.")
                              .arg(folder);
        return outcome;
    }
    // Paths cross between QString and the file system's bytes through encodeName and decodeName,
    // so names outside ASCII still point to the same file.
    const std::string root = QFile::encodeName(folder).toStdString();
    const std::string indexPath = ArchiveIndexPath(root);
    // Checked before opening so that a missing index gets a sentence telling the user what to do,
    // rather than the open call's own error.
    if (!QFileInfo::exists(QFile::decodeName(indexPath.c_str()))) {
        outcome.failure = QStringLiteral(
                              "The archive at %1 has no index. Import a card into it, "
                              "or rebuild its index (tark810-tool archive reindex).")
                              .arg(folder);
        return outcome;
    }
    std::string error;
    const std::unique_ptr<ArchiveIndex> index = OpenSqliteArchiveIndexForReading(indexPath, &error);
    if (index == nullptr) {
        outcome.failure = QString::fromStdString(error);
        return outcome;
    }
    if (!SearchArchive(*index, query, &outcome.hits, &error)) {
        outcome.failure = QString::fromStdString(error);
        // Hits gathered before the failure are dropped, so an outcome with a failure carries no
        // partial result.
        outcome.hits.clear();
    }
    return outcome;
}

CArchiveSearchDlg::CArchiveSearchDlg(ArchiveSearchWindowHost host, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), host_(std::move(host)) {
    setModal(false);
    mapTimeout_.setSingleShot(true);
    mapTimeout_.setInterval(kMapAnswerMs);
    connect(&mapTimeout_, &QTimer::timeout, this, [this] {
        // A timeout that was already due when the answer arrived must not start a second search.
        if (!waitingForMap_) {
            return;
        }
        waitingForMap_ = false;
        // Moving the number on makes the unanswered question stale. If question 4 times out the
        // count becomes 5 and the next search asks number 6, so a late answer to 4 cannot pass for
        // it.
        ++mapQuestion_;
        ArchiveSearchForm form = Form();
        form.visibleArea.reset();
        Run(form);  // says that the map shows no area
    });
}

CArchiveSearchDlg::~CArchiveSearchDlg() = default;

bool CArchiveSearchDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // The controls come from the skin's description, so it has to be loaded before anything below
    // is bound or looked up. Controls the skin lacks are skipped by the casts that follow.
    if (!LoadSkinOrClose(*this, QString::fromLatin1(kDescriptionName))) {
        return false;
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this,
              &CArchiveSearchDlg::OnClose);
    BindEvent(QStringLiteral("find"), kSkinImgButton, kSkinEventClick, this,
              &CArchiveSearchDlg::OnFind);
    BindEvent(kResults, kSkinListCtrl, kSkinEventDoubleClick, this,
              &CArchiveSearchDlg::OnResultDoubleClick);
    if (auto* results = qobject_cast<CSkinListCtrl*>(FindControl(kSkinListCtrl, kResults))) {
        results->SetSingleSelection(true);
        // Dark text on white, as the other dialogs' lists.
        results->textColour = 0x29221D;  // #1D2229
        results->selectedTextColour = 0x000000;
        // These colours hold blue in the high byte and red in the low one, as the text colour
        // above shows, so this is #B6CAEA.
        results->selectionBackColour = 0xEACAB6;
        results->backColour = 0xFFFFFF;
        if (CSkinHeaderCtrl* header = results->Header()) {
            header->textColour = 0xFFFFFF;
        }
    }
    // Any time until the user asks for a range (a check box after a button starts checked).
    if (auto* box =
            qobject_cast<QCheckBox*>(FindControl(kSkinCheckBox, QStringLiteral("time_range")))) {
        box->setChecked(false);
    }
    // The range starts as the last week, to the end of today.
    const QDate today = QDate::currentDate();
    // Date and time are separate controls, each given the full value. On the 15th the range starts
    // at 00:00 on the 8th and ends at 23:59 on the 15th. Today is read once, so both ends agree
    // even around midnight.
    const struct {
        int kind;
        const char* name;
        QDateTime value;
    } pickers[] = {
        {kSkinDate, "from_date", QDateTime(today.addDays(-7), QTime(0, 0))},
        {kSkinTime, "from_time", QDateTime(today.addDays(-7), QTime(0, 0))},
        {kSkinDate, "to_date", QDateTime(today, QTime(23, 59))},
        {kSkinTime, "to_time", QDateTime(today, QTime(23, 59))},
    };
    for (const auto& picker : pickers) {
        if (auto* edit = qobject_cast<CSkinDateTimePicker*>(
                FindControl(picker.kind, QString::fromLatin1(picker.name)))) {
            edit->SetSystemTime(picker.value);
        }
    }
    return true;
}

// Looks the text up in the skin; an empty result counts as missing, so the user still sees the
// English fallback.
QString CArchiveSearchDlg::Text(const char* key, const QString& fallback) const {
    const QString text = FindText(QString::fromLatin1(key));
    return text.isEmpty() ? fallback : text;
}

QString CArchiveSearchDlg::EditText(const char* name) const {
    const auto* edit = qobject_cast<CEditEx*>(FindControl(kSkinEditBox, QString::fromLatin1(name)));
    // A missing box reads as empty text, which QueryOfForm refuses for a point search.
    return edit != nullptr ? edit->Text() : QString();
}

int CArchiveSearchDlg::ListEntry(const char* name) const {
    const auto* list =
        qobject_cast<QComboBox*>(FindControl(kSkinComboBox, QString::fromLatin1(name)));
    // A missing list reads as entry 0. A list with nothing selected gives -1, which QueryOfForm
    // refuses for the kind and the moment.
    return list != nullptr ? list->currentIndex() : 0;
}

ArchiveSearchForm CArchiveSearchDlg::Form() const {
    ArchiveSearchForm form;
    if (const auto* box =
            qobject_cast<QCheckBox*>(FindControl(kSkinCheckBox, QStringLiteral("time_range")))) {
        form.timeRange = box->isChecked();
    }
    // Joins the two controls of one end into a single time and drops the seconds, which would
    // otherwise shift the range unseen. A missing date control gives an invalid value, which
    // QueryOfForm refuses when the range is in use.
    const auto picked = [this](const char* dateName, const char* timeName) {
        const auto* date = qobject_cast<CSkinDateTimePicker*>(
            FindControl(kSkinDate, QString::fromLatin1(dateName)));
        const auto* time = qobject_cast<CSkinDateTimePicker*>(
            FindControl(kSkinTime, QString::fromLatin1(timeName)));
        return QDateTime(
            date != nullptr ? date->date() : QDate(),
            time != nullptr ? QTime(time->time().hour(), time->time().minute()) : QTime(0, 0));
    };
    form.from = picked("from_date", "from_time");
    form.to = picked("to_date", "to_time");
    form.kind = ListEntry("kind");
    form.moment = ListEntry("moment");
    form.place = ListEntry("place");
    form.latitude = EditText("latitude");
    form.longitude = EditText("longitude");
    form.radiusM = EditText("radius");
    return form;
}

// Starts a search from the fields as they are now. If the map's area is wanted but the host has no
// map, Run is called with no area and QueryOfForm's refusal becomes the status.
void CArchiveSearchDlg::OnFind() {
    ArchiveSearchForm form = Form();
    if (form.place == kVisibleArea && host_.visibleArea) {
        // The map answers from its page, later: the search runs with its answer.
        waitingForMap_ = true;
        const int question = ++mapQuestion_;
        SetStatus(Text("searching", QStringLiteral("Searching the archive…")));
        // The flag, the number and the timer are all set before the map is asked, so an answer
        // given inside the call itself is handled like a later one.
        mapTimeout_.start();
        // The form is captured by value: edits made while the map is being asked do not change
        // this search.
        host_.visibleArea([this, question, form](std::optional<GeoBox> area) mutable {
            // Drops an answer that comes after the timeout or belongs to an earlier question.
            if (!waitingForMap_ || question != mapQuestion_) {
                return;
            }
            waitingForMap_ = false;
            mapTimeout_.stop();
            form.visibleArea = area;
            Run(form);
        });
        return;
    }
    Run(form);
}

// Both ways out lead to SearchEnded: a refused form emits it here, a started search through
// ShowOutcome.
void CArchiveSearchDlg::Run(const ArchiveSearchForm& form) {
    QString refusal;
    const std::optional<ArchiveSearchQuery> query = QueryOfForm(form, &refusal);
    if (!query) {
        SetStatus(refusal);
        emit SearchEnded();
        return;
    }
    SetStatus(Text("searching", QStringLiteral("Searching the archive…")));
    // The folder is asked for at each search and on this thread, so a changed setting counts from
    // the next one. The worker gets copies of the folder and the query.
    const QString folder = host_.archiveFolder ? host_.archiveFolder() : QString();
    // A large archive's place search reads many tracks: the window stays with the user.
    search_.Start([folder, query = *query](
                      const std::atomic<bool>&) { return SearchArchiveFolder(folder, query); },
                  [this](ArchiveSearchOutcome outcome) { ShowOutcome(std::move(outcome)); });
}

// Replaces the previous results, also after a failure, so old rows do not stand beside a new
// message. hits_ and rows_ are filled in step: the same index means the same recording in both.
void CArchiveSearchDlg::ShowOutcome(ArchiveSearchOutcome outcome) {
    hits_ = std::move(outcome.hits);
    archive_ = outcome.archive;
    rows_.clear();
    auto* results = qobject_cast<CSkinListCtrl*>(FindControl(kSkinListCtrl, kResults));
    if (results != nullptr) {
        results->DeleteAllItems();
    }
    for (size_t i = 0; i < hits_.size(); ++i) {
        rows_.push_back(RowOfHit(hits_[i]));
        const ArchiveSearchRow& row = rows_.back();
        if (results != nullptr) {
            // The list's first column is its own, hidden one.
            std::vector<QString> texts{QString(),  row.start,   row.kind,
                                       row.length, row.atPlace, row.moments};
            // Fits the texts to the skin's columns: a list with four keeps the hidden one, start,
            // kind and length, and extra columns get empty texts.
            texts.resize(static_cast<size_t>(std::max(results->ColumnCount(), 1)));
            const int item = results->AddItem(texts);
            // The item carries its index into hits_, so the double-click finds the recording
            // without relying on the row's position.
            results->SetItemValue(item, static_cast<int>(i));
        }
    }
    if (!outcome.failure.isEmpty()) {
        SetStatus(outcome.failure);
    } else if (hits_.empty()) {
        SetStatus(Text("found_none", QStringLiteral("No recording of the archive matches.")));
    } else if (hits_.size() == 1) {
        SetStatus(
            Text("found_one", QStringLiteral("1 recording found. Double-click it to play it.")));
    } else {
        SetStatus(Text("found", QStringLiteral("%1 recordings found. Double-click one to play it."))
                      .arg(hits_.size()));
    }
    emit SearchEnded();
}

void CArchiveSearchDlg::OnResultDoubleClick(int item, int) {
    const auto* results = qobject_cast<CSkinListCtrl*>(FindControl(kSkinListCtrl, kResults));
    if (results == nullptr || item < 0 || item >= results->GetItemCount() || !host_.play) {
        return;
    }
    // The bounds check keeps an item value that matches no hit from indexing outside the vectors.
    const int index = results->GetItemValue(item);
    if (index < 0 || index >= static_cast<int>(hits_.size())) {
        return;
    }
    const ArchiveSearchHit& hit = hits_[static_cast<size_t>(index)];
    // Uses the folder the hits were found in, not the current setting, which may have changed
    // since that search.
    const QDir root(archive_);
    const QString front = root.filePath(QFile::decodeName(hit.recording.relativePath.c_str()));
    const QString rear =
        hit.rearPath.empty() ? QString() : root.filePath(QFile::decodeName(hit.rearPath.c_str()));
    host_.play(front, rear, rows_[static_cast<size_t>(index)].playFromMs);
}

void CArchiveSearchDlg::OnClose() {
    hide();
}

void CArchiveSearchDlg::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the dialog itself; hiding it leaves fields and
    // results for the next opening.
    event->ignore();
    OnClose();
}

void CArchiveSearchDlg::SetStatus(const QString& text) {
    // Kept apart from the label, so Status() is right even in a skin without one.
    status_ = text;
    if (auto* label = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("status")))) {
        label->setText(text);
        Skin()->RedrawBackground(QStringLiteral("status"), kSkinStatic);
    }
}
