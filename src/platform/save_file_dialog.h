#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct SaveFileRequest {
    QWidget* owner = nullptr;
    QString fileName;  // preset name, may be empty
    QString folder;    // the folder the window opens in; empty: the window's own choice
    QString filter;    // Qt's form ("Name (pattern);;..."), empty for none
    bool confirmOverwrite = true;
};

// Answers the save window instead of a person (tests): returns the path "chosen", or an empty
// text for a cancel.
using SaveFileHandler = std::function<QString(const SaveFileRequest&)>;

// Shows the modal save-file window (owned by `request.owner`, the application's main window
// when null) and returns the chosen path as typed, or an empty text when it was cancelled.
QString GetSaveFileName(const SaveFileRequest& request);

// Installs a handler that answers every save window from now on (an empty one brings the real
// window back) and returns the previous one.
SaveFileHandler SetSaveFileHandler(SaveFileHandler handler);

// A file type filter in the skin's form "Name|pattern|Name|pattern||" as Qt writes it,
// "Name (pattern);;Name (pattern)". A name without its pattern is dropped; a pattern list
// with ";" becomes Qt's space-separated list.
QString QtFileFilter(const QString& platformFilter);

// The save window asks about the name as chosen; the files written add their own extensions
// to it, so an earlier snapshot or report under that name would be lost unasked. Asks whether
// the ones of `paths` that exist may be replaced (warning, Yes and No, No first): true when
// none exists or the answer is Yes.
bool ConfirmReplace(QWidget* owner, const QStringList& paths);
