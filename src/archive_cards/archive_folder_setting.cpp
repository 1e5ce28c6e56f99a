/*
 * Picks the archive folder from the caller's value, the user's setting or a default, in that
 * order.
 */
#include "archive_cards/archive_folder_setting.h"

#include <cstdlib>

#include "foundation/settings_backend.h"
#include "foundation/text_codec.h"

std::string ArchiveFolderSetting(const std::string& given) {
    if (!given.empty()) {
        // An explicit folder is returned as it stands, so a "~" in it is not expanded here.
        return given;
    }
    std::u16string folder;
    if (SettingsBackend::Shared().ReadText(SettingsRoot::CurrentUser,
                                           u"Software\\Tark\\TARK810 Viewer\\Archive", u"Folder",
                                           folder) &&
        !folder.empty()) {
        return ExpandHomeFolder(Utf16ToUtf8(folder));
    }
    return ExpandHomeFolder("~/Videos/TARK810");
}

std::string ExpandHomeFolder(const std::string& folder) {
    // "~name/x" passes unchanged; with HOME=/home/u, "~/a" becomes "/home/u/a", and without HOME
    // "./a".
    if (folder != "~" && folder.rfind("~/", 0) != 0) {
        return folder;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : ".") + folder.substr(1);
}
