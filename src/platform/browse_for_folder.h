#pragma once

#include <QString>
#include <functional>

class QWidget;

struct BrowseForFolderRequest {
    QString title;
    QString startFolder;
    QWidget* owner = nullptr;
    bool allowNewFolders = false;
};

// Answers the folder browser instead of a person (tests): returns the folder "chosen".
using BrowseForFolderHandler = std::function<QString(const BrowseForFolderRequest&)>;

// Lets the user pick a folder (folders only) with `startFolder` preselected, in a modal
// browser owned by `owner` (the application's main window when null); without a start folder
// that exists, it opens in the user's home. Returns the chosen folder, or an empty text when
// the browse was cancelled.
QString BrowseForFolder(const QString& title, const QString& startFolder, QWidget* owner,
                        bool allowNewFolders);

// Installs a handler that answers every browse from now on (an empty one brings the real
// browser back) and returns the previous one.
BrowseForFolderHandler SetBrowseForFolderHandler(BrowseForFolderHandler handler);
