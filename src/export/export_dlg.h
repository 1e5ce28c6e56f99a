#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "export/export_job.h"
#include "export/export_plan.h"
#include "export/frame_layout.h"
#include "skin/skin_dialog.h"

class CEditEx;
class CTextProgressCtrl;
class QCheckBox;
class QComboBox;

// Where an export starts from: the recording playing among its consecutive recordings, the
// playing position, and the in and out marks when both are set (and lie in them). Marks that
// cannot make a range leave a sentence in `marksRefused`: the window then shows it and exports
// nothing until they are cleared.
struct ExportChoice {
    std::vector<ClipRecording> recordings;
    size_t current = 0;
    int64_t positionMs = 0;
    std::optional<ClipPoint> markIn;
    std::optional<ClipPoint> markOut;
    bool hasRear = false;
    int speedUnit = 0;
    InsetPlacement inset = kViewerInset;
    QString suggestedPath;
    QString marksRefused;
    // The layout the user chose last; the viewer's look where none was, or where it needs a
    // rear camera the recording lacks.
    std::optional<ExportLayout> rememberedLayout;
};

// The export window: asks for the range (seconds around the playing position, or the marks),
// the layout, the overlay and the file, then runs the export in the background with a
// progress bar and a cancel button, and offers to open the clip's folder when it is done.
// It is not modal: the viewer plays on meanwhile, and the window tells everything in itself
// (an existing file is replaced when Export is pressed a second time for it), so no box stops
// the user. Closing it hides it; an export that runs goes on and still shows its end.
class CExportDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr const char* kDescriptionName = "export.xml";
    // Seconds around the playing position when no marks are set.
    static constexpr int kDefaultSecondsBefore = 10;
    static constexpr int kDefaultSecondsAfter = 10;
    // The order of the "layout" list's entries.
    static constexpr ExportLayout kLayoutOfEntry[] = {ExportLayout::kFront, ExportLayout::kRear,
                                                      ExportLayout::kRearInset,
                                                      ExportLayout::kSideBySide};

    explicit CExportDlg(QWidget* parent = nullptr);
    ~CExportDlg() override;

    // Takes a new starting point; ignored while an export runs (the window then shows that).
    void SetChoice(const ExportChoice& choice);
    bool IsRunning() const { return job_.IsRunning(); }
    CExportJob& Job() { return job_; }

    // The window's commands.
    void OnStart();
    void OnCancel();
    void OnBrowse();
    void OnClose();
    void OnOpenFolder();

    // The range's ends as the fields give them now.
    ClipPoint RangeStart() const;
    ClipPoint RangeEnd() const;
    ExportLayout ChosenLayout() const;

    // The clip's file as the fields give it now: the name in the folder shown.
    QString FilePath() const;

signals:
    // The export's end, after the window has told the user.
    void ExportEnded(bool ok, const QString& output);
    // The user picked a layout in the list, to be offered again next time.
    void LayoutChosen(ExportLayout layout);

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnProgress(qint64 doneMs, qint64 totalMs);
    void OnFinished(bool ok, bool cancelled, const QString& error, const QString& output);
    QString Text(const char* key, const QString& fallback) const;
    void SetStatus(const QString& text);
    void ShowRunning(bool running);
    void ShowRange();
    void ShowFile(const QString& path);
    void ShowLastClip();
    CEditEx* Edit(const char* name) const;
    int Seconds(const char* name, int fallback) const;

    ExportChoice choice_;
    CExportJob job_;
    QString replaceAsked_;  // the existing file Export was pressed for once
    QString lastClip_;      // the clip written last, shown again for as long as the viewer runs
    QString folder_;        // where the name in "file" goes, where the skin shows it apart
};
