#include "folders/open_dlg.h"

#include <algorithm>

#include "controls/edit_ex.h"
#include "controls/img_button.h"
#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_colours.h"
#include "controls/skin_list_ctrl.h"
#include "folders/browse_for_folder.h"
#include "platform/cursors.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "recordings/recording_list_fields.h"
#include "recordings/recording_scan.h"
#include "recordings/recording_trips.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

COpenDlg::COpenDlg(const QString& descriptionName, CSortStringArray* target, const QString& folder,
                   const RecordingNameLayout& layout, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent),
      descriptionName_(descriptionName),
      folder_(folder),
      target_(target),
      layout_(layout) {}

COpenDlg::~COpenDlg() = default;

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
        SkinListColours colours;
        colours.text = 0x000000;
        colours.back = 0xFFFFFF;
        colours.selectedText = 0x000000;
        colours.selectionBack = 0xEACAB6;
        colours.current = list->currentTextColour;
        colours.headerText = 0xFFFFFF;
        if (CSkinHeaderCtrl* header = list->Header()) {
            colours.headerBack = header->backColour;
        }
        colours.FromTexts(DescriptionText()).ApplyTo(*list);
    }

    // The browser opens as soon as the window is up.
    if (const uint32_t id = Skin()->FindControlId(kSkinImgButton, QStringLiteral("select"))) {
        PostMessage(this, WM_COMMAND, MakeWParam(id, BN_CLICKED),
                    PointerToLParam(FindControl(kSkinImgButton, QStringLiteral("select"))));
    }
    return true;
}

void COpenDlg::OnClose() {
    done(IDCANCEL);
}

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
    if (auto* dir = qobject_cast<CEditEx*>(FindControl(kSkinEditBox, QStringLiteral("dir")))) {
        dir->SetText(chosen);
    }
    found_.clear();
    {
        CWaitCursor wait;
        // Without "video_ext" nothing can be told a recording, and nothing is found.
        found_ = ScanForRecordings(chosen, FindText(QStringLiteral("video_ext")), layout_);
    }
    SetChecks(true);
    FillFoundList(false);
}

void COpenDlg::FillFoundList(bool eventsOnly) {
    CSkinListCtrl* list = List();
    if (list == nullptr) {
        return;
    }
    list->DeleteAllItems();
    found_.Sort();
    // Trips from the names of everything found, so a recording keeps its trip's number with
    // the events-only filter on too; the skin decides the columns.
    CRecordingTrips trips;
    trips.SetRules(tripRules_, MomentThresholds());
    trips.SetRecordings(found_, layout_);
    const std::vector<RecordingField> fields =
        RecordingFieldsFromText(FindText(QStringLiteral("file_list_fields")));
    std::vector<int> dropped;
    for (int i = 0; i < found_.size(); ++i) {
        const RecordingRow row = MakeRecordingRow(found_.at(i), i, layout_);
        if (eventsOnly && row.kindIndex == 0) {
            continue;
        }
        const int item =
            list->AddItem(RecordingItemTexts(trips, i, fields, list->ColumnCount(), layout_));
        if (item < 0) {
            dropped.push_back(i);
            continue;
        }
        // Items refer to their recording's place once the dropped ones are gone.
        list->SetItemValue(item, i - static_cast<int>(dropped.size()));
    }
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
        found_.removeAt(*it);
    }
}

void COpenDlg::TakeRecordings() {
    if (CSkinListCtrl* list = List()) {
        std::vector<int> items = list->GetSelectedItems();
        if (items.empty()) {
            for (int i = 0; i < list->GetItemCount(); ++i) {
                items.push_back(i);
            }
        }
        std::sort(items.begin(), items.end());
        if (target_ != nullptr) {
            target_->clear();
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
