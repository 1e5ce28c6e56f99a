#pragma once

#include <QString>
#include <string>

#include "foundation/settings_backend.h"

// The kinds of file the viewer's save windows write; each remembers its own folder.
enum class SaveKind { kSnapshot, kReport };

// The folder each save window opens in: the one the user last saved that kind of file in,
// kept in the settings store under `subkey` + "\SaveFolders" (one text per kind), or at first
// (and when that folder is gone) the user's Pictures folder for snapshots and Documents folder
// for reports, or the home folder when those do not exist. Without this the windows would
// follow whatever folder was last browsed, the card's among them.
class SaveFolders {
public:
    SaveFolders(SettingsRoot root, std::u16string subkey,
                SettingsBackend& store = SettingsBackend::Shared());

    QString FolderFor(SaveKind kind) const;
    // Remembers the folder of `chosenPath` (the path the save window gave) for `kind`.
    void Remember(SaveKind kind, const QString& chosenPath);

private:
    SettingsRoot root_;
    std::u16string subkey_;
    SettingsBackend& store_;
};
