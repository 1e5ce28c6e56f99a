/*
 * Reads the viewer's defaults from its settings description, tark810.xml, and answers questions
 * about them. The constructor parses the file once and collects the pack's name, the description
 * names and the trip defaults; the getters work from those. Trip values are first looked up in the
 * settings store, under the key built from the same file. Names are case-folded both when
 * collected and when looked up, so their case does not matter there.
 */
#include "viewer_skin.h"

#include <set>

#include "foundation/number_text.h"
#include "foundation/program_data_folder.h"
#include "foundation/read_text_file.h"
#include "foundation/settings_backend.h"
#include "foundation/text_codec.h"
#include "foundation/xml_node.h"

std::filesystem::path ViewerDataFolder() {
    std::error_code error;
    // The link leads to the running program, whose folder is where the search starts; if it cannot
    // be read, the current folder takes its place.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return ProgramDataFolder(error ? std::filesystem::current_path() : self.parent_path(),
                             "tark810.xml");
}

ViewerSkinDefaults::ViewerSkinDefaults() {
    std::u16string settingsText;
    // Zero means no text was read: the members then keep their initial values, and the getters
    // work with those.
    if (ReadTextFile(ViewerDataFolder() / "tark810.xml", settingsText) == 0) {
        return;
    }
    XmlParseOptions options = SystemParseOptions();
    XmlNode settings;
    settings.Load(settingsText.c_str(), options);
    // The store's key as the viewer's settings make it, with their fallbacks for missing names.
    const auto childText = [&](const char16_t* name, const char16_t* fallback) {
        // A missing element and an empty one both give the fallback.
        const XmlNode* child = settings.GetChild(name);
        return child == nullptr || child->value.empty() ? std::u16string(fallback) : child->value;
    };
    // With both names missing, the key is Software\MyCompany\MyAppName. The element names must be
    // spelled as in the description, since another spelling would lead to the fallback and so to
    // another key.
    settingsKey_ = u"Software\\" + childText(u"company", u"MyCompany") + u"\\" +
                   childText(u"appliction", u"MyAppName");
    for (const XmlNode* entry : settings.GetChildren(u"key")) {
        const std::u16string* value = entry->GetAttrValue(u"default");
        if (FoldCase(entry->value) == u"skin" && value != nullptr && !value->empty()) {
            // Here a later non-empty default replaces an earlier one, unlike in the sections
            // below.
            packName_ = *value;
        }
    }
    for (const XmlNode* section : settings.GetChildren(u"section")) {
        const std::u16string* name = section->GetAttrValue(u"name");
        if (name == nullptr || FoldCase(*name) != u"xml") {
            continue;
        }
        for (const XmlNode* entry : section->GetChildren(u"key")) {
            const std::u16string* value = entry->GetAttrValue(u"default");
            // The first declaration wins, as in the settings store.
            descriptions_.emplace(FoldCase(entry->value),
                                  value != nullptr ? *value : std::u16string());
        }
    }
    for (const XmlNode* section : settings.GetChildren(u"section")) {
        const std::u16string* name = section->GetAttrValue(u"name");
        if (name == nullptr || FoldCase(*name) != u"trips") {
            continue;
        }
        // tripDefaults_ holds its names before this loop, so finding a name there does not show
        // whether the file has declared it; this set does.
        std::set<std::u16string> declared;
        for (const XmlNode* entry : section->GetChildren(u"key")) {
            const std::u16string* value = entry->GetAttrValue(u"default");
            // The first declaration wins, as in the settings store.
            const auto known = tripDefaults_.find(FoldCase(entry->value));
            // Unknown names are skipped. The insert comes last, so an entry without a default does
            // not count as the first declaration: 60 followed by 90 for one name keeps 60, but no
            // default followed by 90 takes 90.
            if (known != tripDefaults_.end() && value != nullptr &&
                declared.insert(known->first).second) {
                known->second = static_cast<uint32_t>(WideToLong(*value));
            }
        }
        // Only the first trips section counts, whereas the loop above goes through all the xml
        // sections.
        break;
    }
}

uint32_t ViewerSkinDefaults::GapSeconds() const {
    return TripValue(u"GapSeconds");
}

// A stored value wins, even a stored 0. Otherwise the default applies, and a name that has none
// gives 0.
uint32_t ViewerSkinDefaults::TripValue(const std::u16string& name) const {
    uint32_t stored = 0;
    if (SettingsBackend::Shared().ReadDword(SettingsRoot::CurrentUser, settingsKey_ + u"\\Trips",
                                            name, stored)) {
        return stored;
    }
    const auto known = tripDefaults_.find(FoldCase(name));
    return known != tripDefaults_.end() ? known->second : 0;
}

// A given option is used as it stands, so a relative one counts from the current folder; the
// description's pack name counts from the data folder instead.
std::filesystem::path ViewerSkinDefaults::PackPath(const std::string& packOption) const {
    return packOption.empty() ? ViewerDataFolder() / std::filesystem::path(packName_)
                              : std::filesystem::path(packOption);
}

std::u16string ViewerSkinDefaults::DescriptionName(const std::u16string& key,
                                                   const std::u16string& fallback) const {
    const auto found = descriptions_.find(FoldCase(key));
    // A name declared with an empty text is treated like one not declared.
    return found != descriptions_.end() && !found->second.empty() ? found->second : fallback;
}
