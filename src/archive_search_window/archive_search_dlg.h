#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_search.h"
#include "archive_search_window/archive_search_form.h"
#include "platform/background_task.h"
#include "skin/skin_dialog.h"

// What the search window needs of the viewer.
struct ArchiveSearchWindowHost {
    // The archive's folder as the settings name it now ("~/" expanded).
    std::function<QString()> archiveFolder;
    // Asks the map for the area it shows; the answer comes later (nothing: the map shows
    // none). Unset: the window has no map to ask.
    std::function<void(std::function<void(std::optional<GeoBox>)> answer)> visibleArea;
    // Plays the recording's front file (and its rear, empty when none) from `offsetMs`.
    std::function<void(const QString& front, const QString& rear, int64_t offsetMs)> play;
};

// What a search on the worker found: the hits, or one sentence why there are none.
struct ArchiveSearchOutcome {
    std::vector<ArchiveSearchHit> hits;
    QString failure;
    QString archive;  // the folder the relative paths are below
};

// Runs `query` against the index of the archive in `folder`, opened for reading. A folder or
// an index that is not there is said in one sentence, as is a query the index refuses.
ArchiveSearchOutcome SearchArchiveFolder(const QString& folder, const ArchiveSearchQuery& query);

// The archive search window: a time range, a kind, a moment kind and a place (a point and a
// radius, or the map's visible area), Find, and the recordings found with their start, kind,
// length, the time they pass the place and their moments. The index is read off the window's
// thread; a double-click on a result plays that recording in the main window from the time it
// passes the place (its first moment of the kind searched for, else its start). Not modal;
// closing hides it.
class CArchiveSearchDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr const char* kDescriptionName = "search.xml";
    // How long the map may take to tell its area.
    static constexpr int kMapAnswerMs = 3000;

    explicit CArchiveSearchDlg(ArchiveSearchWindowHost host, QWidget* parent = nullptr);
    ~CArchiveSearchDlg() override;

    // The fields as the user left them (the map's area not yet asked).
    ArchiveSearchForm Form() const;
    void OnFind();
    void OnClose();
    void OnResultDoubleClick(int item, int subItem);
    bool Searching() const { return search_.Running() || waitingForMap_; }
    const std::vector<ArchiveSearchHit>& Hits() const { return hits_; }
    QString Status() const { return status_; }

signals:
    // A search ended (its results are shown, or its sentence).
    void SearchEnded();

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Run(const ArchiveSearchForm& form);
    void ShowOutcome(ArchiveSearchOutcome outcome);
    void SetStatus(const QString& text);
    QString Text(const char* key, const QString& fallback) const;
    QString EditText(const char* name) const;
    int ListEntry(const char* name) const;

    ArchiveSearchWindowHost host_;
    CBackgroundTask<ArchiveSearchOutcome> search_;
    std::vector<ArchiveSearchHit> hits_;
    std::vector<ArchiveSearchRow> rows_;
    QString archive_;
    QString status_;
    bool waitingForMap_ = false;
    int mapQuestion_ = 0;  // which question the map's answer belongs to
    QTimer mapTimeout_;
};
