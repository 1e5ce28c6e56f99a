#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "archive_browser/archive_days.h"

class CArchiveDlg;
class CSkinListCtrl;
class CSortStringArray;
class QWidget;

// What the archive view is given of the main window.
struct ArchiveViewHost {
    QWidget* window = nullptr;  // owns the archive window and its boxes
    // The archive folder; without it, FolderSetting().
    std::function<QString()> folder;
    // The main list's recordings, and making the list of them anew: `filled` runs once the
    // first items are in.
    std::function<CSortStringArray*()> recordings;
    std::function<CSkinListCtrl*()> list;
    std::function<void(const std::function<void()>& filled)> fillList;
    // Plays a list item as a double-click on it does.
    std::function<void(int item)> playItem;
    // Moves the recording on screen to the time (ms).
    std::function<void(int32_t positionMs)> seek;
};

// The archive opened by days: the archive window's calendar shows the days that hold
// recordings; choosing days lists their recordings in the main window, whose trips and
// timeline follow, and plays the first; the window's map shows the chosen days' routes, and a
// click on a route plays that recording from that point. The archive is read anew each time
// the window is opened, so days an import added meanwhile show.
class CArchiveView {
public:
    CArchiveView(ArchiveViewHost host, QString descriptionName);
    ~CArchiveView();

    // Whether the skin has the archive window.
    bool Available() const;
    // Opens the window (the box of a skin without one).
    void Open();
    CArchiveDlg* Window() const;
    const CArchiveDays& Days() const { return days_; }

    // What the window's controls report (public for tests).
    void OnDaysChosen(int64_t first, int64_t last);
    void OnRouteClicked(int route, int point);

    // The setting Archive\Folder, else ~/Videos/TARK810 (as the tool's import takes it).
    static QString FolderSetting();

    static constexpr const char* kNoViewText = "This skin has no archive view.";

private:
    void Refresh();
    // Lists the days' recordings, then plays `play` (its absolute path; the first recording
    // when empty) from `offsetMs`.
    void ListDays(int64_t first, int64_t last, const QString& play, int64_t offsetMs);
    void Play(const QString& play, int64_t offsetMs);
    QString Text(const char* key, const QString& fallback) const;

    ArchiveViewHost host_;
    QString descriptionName_;
    QPointer<CArchiveDlg> window_;
    CArchiveDays days_;
    int64_t listedFirst_ = 0;
    int64_t listedLast_ = -1;  // none listed yet
};
