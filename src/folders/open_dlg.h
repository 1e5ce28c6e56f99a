#pragma once

#include <QString>
#include <vector>

#include "folders/found_recordings.h"
#include "platform/background_task.h"
#include "recordings/recording_name_layout.h"
#include "recordings/sort_string_array.h"
#include "skin/skin_dialog.h"
#include "trips/trip_rules.h"

class CSkinListCtrl;

// The folder window: the user picks a folder, the window finds every recording in it and its
// sub-folders, lists them (all, or only event and parking recordings) and hands the chosen
// ones, or all listed ones, to the main window's recordings.
class COpenDlg : public CSkinDialog {
    Q_OBJECT
public:
    // `target` is replaced by "play"; `layout` is a copy of the main window's.
    COpenDlg(const QString& descriptionName, CSortStringArray* target, const QString& folder,
             const RecordingNameLayout& layout, QWidget* parent = nullptr);
    ~COpenDlg() override;

    // The folder chosen last (the start folder until a browse succeeds).
    const QString& Folder() const { return folder_; }
    const CSortStringArray& Found() const { return found_; }
    // How the list groups the found recordings into trips (the main window's settings).
    void SetTripRules(const TripRules& rules) { tripRules_ = rules; }

    // Browses, then walks the chosen folder off the window's thread; the list fills once the
    // walk is done, a slice at a time.
    void ScanFolder();
    // A scan is under way: nothing is listed until it ends.
    bool Scanning() const { return scan_.Running(); }
    void FillFoundList(bool eventsOnly);
    void TakeRecordings();

protected:
    bool OnInitDialog() override;

private:
    void OnClose();
    void OnAllFiles();
    void OnEventFiles();
    void OnListDoubleClick(int item, int subItem);
    void SetChecks(bool allFiles);
    CSkinListCtrl* List() const;

    QString descriptionName_;
    QString folder_;
    CSortStringArray* target_;
    CSortStringArray found_;
    // The items of every found recording and their kinds, kept for the filter.
    std::vector<ListItemRecord> items_;
    std::vector<int> kinds_;
    bool eventsOnly_ = false;
    CBackgroundTask<FoundRecordings> scan_;
    bool takeWhenScanned_ = false;  // play was pressed while the walk ran
    RecordingNameLayout layout_;
    TripRules tripRules_;
};
