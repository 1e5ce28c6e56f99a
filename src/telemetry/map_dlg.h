#pragma once

#include <QPointer>
#include <QString>

#include "skin/skin_dialog.h"

// What the map window needs from the window that shows it.
class CMapDlgOwner {
public:
    // The map window has been hidden by its close button: the owner marks it not shown and
    // brings its own small map back.
    virtual void OnMapWindowClosed() = 0;

protected:
    ~CMapDlgOwner() = default;
};

// The separate, larger window with the GPS trace of the open recording. The main window makes
// it once, hidden, shows it on request and copies its track into it after every open; the
// window's close button only hides it. It deletes itself when a close request reaches it.
//
// The window that shows it is its owner: the map window stays above it, and it takes input
// while the owner runs modally (a modal window blocks every other window but those it owns).
class CMapDlg : public CSkinDialog {
    Q_OBJECT
public:
    explicit CMapDlg(const QString& skinName, QWidget* ownerWindow = nullptr);
    ~CMapDlg() override;

    void SetOwner(CMapDlgOwner* owner) { owner_ = owner; }
    CMapDlgOwner* Owner() const { return owner_; }

    // The window's map ("trace_map", kind 7); null while the skin has none.
    QWidget* Map() const;

    // The close button's action.
    void OnClose();

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void showEvent(QShowEvent* event) override;

private:
    QString skinName_;
    CMapDlgOwner* owner_ = nullptr;
};
