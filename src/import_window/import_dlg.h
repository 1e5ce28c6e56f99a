#pragma once

#include <QString>

#include "import_window/import_texts.h"
#include "skin/skin_dialog.h"

// The import's window (description "import.xml"): files done of all, megabytes done of all,
// the speed, the time left and the file being copied, a bar, and the end's sentence. Not
// modal: the viewer plays on under it. Closing it hides it while the import goes on; Cancel
// asks the import to stop.
class CImportDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr const char* kDescriptionName = "import.xml";

    explicit CImportDlg(QWidget* parent = nullptr);
    ~CImportDlg() override;

    // The window's texts by key, or the fallback.
    QString Text(const char* key, const QString& fallback) const;

    void ShowStarted();
    void ShowProgress(const ImportProgressTexts& texts);
    void ShowEnd(const QString& sentence, bool complete);
    // What a static of the window shows now (empty without it), for whoever looks.
    QString Shown(const char* name) const;

    void OnCancel();
    void OnClose();

signals:
    void CancelRequested();

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetStatic(const char* name, const QString& text);
    void SetBar(int percent);
};
