#pragma once

#include <QString>

// A report is several names beside each other (picture, workbook, evidence folder, digest
// list), which no single rename can replace together. So its files are first written whole
// into a hidden folder beside them, ".<name>.report<pid>-part", laid out as they will lie.
// Renaming that folder to "...-done" is the moment the new report counts as written; then
// each entry is moved to its final name, the digest list last, and the folder goes.
//
// A writer killed before that moment leaves the old report as it was (and a "-part" folder,
// removed later); one killed after it leaves a "-done" folder from which RecoverReportFiles
// finishes the moves, so the folder then holds the new report whole.
class ReportStaging {
public:
    // `base`: the report's absolute path without extension (its files add to it).
    explicit ReportStaging(QString base);
    ~ReportStaging();  // not committed: the staged files go
    ReportStaging(const ReportStaging&) = delete;
    ReportStaging& operator=(const ReportStaging&) = delete;

    // Finishes or removes what killed writers left in the report's folder, then makes the
    // staging folder. False with one sentence in `error`.
    bool Begin(QString* error);

    // Where the file that will be at `finalPath` (in the report's folder) is written now.
    QString StagedPath(const QString& finalPath) const;
    QString Folder() const { return part_; }

    // Puts the staged files in place, an existing file of the same name replaced, the digest
    // list (base + ".sha256") last. False with one sentence in `error`; whatever was already
    // moved then stays, and the rest waits in the "-done" folder for a recovery.
    bool Commit(QString* error);

private:
    QString base_;
    QString folder_;  // the report's folder
    QString part_;    // the staging folder while it is written
    bool committed_ = false;
};

// In `folder`: completes the reports whose writers were killed after their files were
// complete, and removes the staging folders of writers that are gone before that. Staging
// folders of running writers stay.
void RecoverReportFiles(const QString& folder);
