#include "folders/open_dlg.h"

#include <algorithm>

#include "controls/edit_ex.h"
#include "controls/img_button.h"
#include "controls/skin_list_colours.h"
#include "controls/skin_list_ctrl.h"
#include "controls/skin_list_feeder.h"
#include "platform/browse_for_folder.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "recordings/recording_list_fields.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

COpenDlg::COpenDlg(const QString& descriptionName, CSortStringArray* target, const QString& folder,
                   const RecordingNameLayout& layout, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent),
      descriptionName_(descriptionName),
      folder_(folder),
      target_(target),
      layout_(layout) {}

COpenDlg::~COpenDlg() {
    if (CSkinListCtrl* list = List()) {
        list->DeleteAllItems();
    }
    // A card of many thousand recordings takes a while to free.
    FreeInBackground(std::move(items_));
    FreeInBackground(std::move(found_));
}

CSkinListCtrl* COpenDlg::List() const {
    return qobject_cast<CSkinListCtrl*>(FindControl(kSkinListCtrl, QStringLiteral("file_list")));
}

bool COpenDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!LoadSkinOrClose(*this, descriptionName_)) {
        return false;
    }
    if (auto* dir = qobject_cast<CEditEx*>(FindControl(kSkinEditBox, QStringLiteral("dir")))) {
        dir->SetText(folder_);
    }
    found_.clear();
    // The list shows all recordings until "event" is chosen, so that tab is on from the start.
    SetChecks(true);

    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &COpenDlg::OnClose);
    BindEvent(QStringLiteral("select"), kSkinImgButton, kSkinEventClick, this,
              &COpenDlg::ScanFolder);
    BindEvent(QStringLiteral("play"), kSkinImgButton, kSkinEventClick, this,
              &COpenDlg::TakeRecordings);
    BindEvent(QStringLiteral("file"), kSkinImgCheckBox, kSkinEventClick, this,
              &COpenDlg::OnAllFiles);
    BindEvent(QStringLiteral("event"), kSkinImgCheckBox, kSkinEventClick, this,
              &COpenDlg::OnEventFiles);
    BindEvent(QStringLiteral("file_list"), kSkinListCtrl, kSkinEventDoubleClick, this,
              &COpenDlg::OnListDoubleClick);

    if (CSkinListCtrl* list = List()) {
        list->DeleteAllItems();
        list->SetSingleSelection(false);
        list->SetGridLines(true);
        // The skin may give every colour, as it may for the main window's list; these are
        // the window's own where it gives none.
        SkinListColours::WindowDefaults(SkinListWindow::Folder, *list)
            .FromTexts(DescriptionText())
            .ApplyTo(*list);
    }

    // The browser opens as soon as the window is up.
    if (const uint32_t id = Skin()->FindControlId(kSkinImgButton, QStringLiteral("select"))) {
        PostMessage(this, WM_COMMAND, MakeWParam(id, BN_CLICKED),
                    PointerToLParam(FindControl(kSkinImgButton, QStringLiteral("select"))));
    }
    return true;
}

// Leaves `target_` untouched, so cancelling changes none of the caller's recordings.
void COpenDlg::OnClose() {
    done(IDCANCEL);
}

// Keeps the two boxes exclusive: true checks "file" and clears "event", false does the reverse. It
// sets only the marks; the callers follow it with the matching FillFoundList.
void COpenDlg::SetChecks(bool allFiles) {
    if (auto* file =
            qobject_cast<CImgButton*>(FindControl(kSkinImgCheckBox, QStringLiteral("file")))) {
        file->SetCheck(allFiles);
    }
    if (auto* event =
            qobject_cast<CImgButton*>(FindControl(kSkinImgCheckBox, QStringLiteral("event")))) {
        event->SetCheck(!allFiles);
    }
}

void COpenDlg::OnAllFiles() {
    SetChecks(true);
    FillFoundList(false);
}

void COpenDlg::OnEventFiles() {
    SetChecks(false);
    FillFoundList(true);
}

// The clicked cell does not matter: the selected rows are taken, or the whole list when none is
// selected.
void COpenDlg::OnListDoubleClick(int, int) {
    TakeRecordings();
}

void COpenDlg::ScanFolder() {
    const QString chosen =
        BrowseForFolder(QStringLiteral("Select video folder..."), folder_, this, false);
    if (chosen.isEmpty()) {
        return;
    }
    folder_ = chosen;
    takeWhenScanned_ = false;
    if (auto* dir = qobject_cast<CEditEx*>(FindControl(kSkinEditBox, QStringLiteral("dir")))) {
        dir->SetText(chosen);
    }
    found_.clear();
    items_.clear();
    kinds_.clear();
    SetChecks(true);
    eventsOnly_ = false;
    CSkinListCtrl* list = List();
    if (list != nullptr) {
        list->DeleteAllItems();
    }
    const QString videoExt = FindText(QStringLiteral("video_ext"));
    const std::vector<RecordingField> fields =
        RecordingFieldsFromText(FindText(QStringLiteral("file_list_fields")));
    const int columns = list != nullptr ? list->ColumnCount() : 1;
    const RecordingNameLayout layout = layout_;
    const TripRules rules = tripRules_;
    // The window stays with the user while the walk runs; the cursor says it is busy.
    setCursor(Qt::BusyCursor);
    scan_.Start(
        [chosen, videoExt, layout, rules, fields, columns](const std::atomic<bool>&) {
            return ListFolder(chosen, videoExt, layout, rules, fields, columns);
        },
        [this](FoundRecordings found) {
            unsetCursor();
            found_ = std::move(found.paths);
            items_ = std::move(found.items);
            kinds_ = std::move(found.kinds);
            FillFoundList(eventsOnly_);
            if (takeWhenScanned_) {
                takeWhenScanned_ = false;
                TakeRecordings();
            }
        });
}

void COpenDlg::FillFoundList(bool eventsOnly) {
    eventsOnly_ = eventsOnly;
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    list->DeleteAllItems();
    auto listed = std::make_shared<std::vector<int>>();
    listed->reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!eventsOnly || kinds_[i] != 0) {
            listed->push_back(static_cast<int>(i));
        }
    }
    // The items are copied as their slices come: the list goes when this window goes, and
    // emptying it drops its feeder's source.
    list->Feeder()->Start(listed->size(), [this, listed](size_t index) {
        return items_[static_cast<size_t>((*listed)[index])];
    });
}

void COpenDlg::TakeRecordings() {
    if (scan_.Running()) {
        // Nothing is listed before the walk ends: the recordings are taken once it has.
        takeWhenScanned_ = true;
        return;
    }
    if (CSkinListCtrl* list = List()) {
        // The items it has still to show count as listed.
        list->Feeder()->Finish();
        if (list->GetItemCount() == 0) {
            // Nothing to hand over (no folder chosen, or none of its files is a recording):
            // the main window keeps what it lists and plays, as after "close".
            done(IDCANCEL);
            return;
        }
        std::vector<int> items = list->GetSelectedItems();
        if (items.empty()) {
            for (int i = 0; i < list->GetItemCount(); ++i) {
                items.push_back(i);
            }
        }
        if (target_ != nullptr) {
            target_->clear();
            target_->reserve(static_cast<qsizetype>(items.size()));
            for (int item : items) {
                const int index = list->GetItemValue(item);
                if (index >= 0 && index < found_.size()) {
                    target_->append(found_.at(index));
                }
            }
        }
    }
    done(IDOK);
}
