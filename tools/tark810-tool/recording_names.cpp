/*
 * Works out from a skin pack how recordings are named. LoadToolRecordingNames starts with fixed
 * names, lets the settings description beside the program replace them, loads the pack, and turns
 * two of its descriptions into maps of texts. The main window's map fills the layout and the
 * folder window's map gives the video extension. The pack has to be loaded before the descriptions
 * are looked up, and the first step that fails ends the work with a sentence in error.
 */
#include "recording_names.h"

#include <filesystem>
#include <map>
#include <optional>

#include "foundation/read_text_file.h"
#include "foundation/text_codec.h"
#include "foundation/xml_node.h"
#include "skin/skin_description.h"
#include "skin/skin_resources.h"

namespace {

// The folder of this program, where the built viewer's pack and settings description lie.
std::filesystem::path ToolFolder() {
    // /proc/self/exe is Linux's link to the running executable, so the result does not depend on
    // where the tool was started. The error_code form reports failure without throwing, and the
    // current folder then stands in.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// The default of the "Xml" section's key `key` in a settings description; empty when absent.
std::u16string DescriptionNameDefault(const XmlNode& root, std::u16string_view key) {
    for (const XmlNode* section : root.GetChildren(u"section")) {
        const std::u16string* name = section->GetAttrValue(u"name");
        // Section and key names are compared after folding, so "XML" and "Xml" both match. A
        // section without a name is passed over before the pointer is used.
        if (name == nullptr || FoldCase(*name) != u"xml") {
            continue;
        }
        for (const XmlNode* entry : section->GetChildren(u"key")) {
            if (FoldCase(entry->value) == FoldCase(std::u16string(key))) {
                const std::u16string* value = entry->GetAttrValue(u"default");
                // The first matching key ends the search even when it has no default; a later
                // duplicate is not consulted, and the caller sees an empty string.
                return value != nullptr ? *value : std::u16string();
            }
        }
    }
    return std::u16string();
}

// The texts of a description by key; a later text of the same key replaces an earlier one, as
// when a window is built.
void CollectTexts(const SkinContainerRecord& container, std::map<QString, QString>& texts) {
    // A container's own texts go in before those of its groups, so for the same key a nested
    // group's text replaces the outer one.
    for (const SkinTextRecord& text : container.texts) {
        texts[QString::fromStdU16String(text.name)] = QString::fromStdU16String(text.text);
    }
    for (const SkinGroupRecord& group : container.groups) {
        CollectTexts(group.contents, texts);
    }
}

// No value means that the description does not exist, while an empty map means that it has no
// texts. The caller needs the difference to report the right failure.
std::optional<std::map<QString, QString>> DescriptionTexts(const std::u16string& name) {
    const char16_t* text = FindDescription(name);
    if (text == nullptr) {
        return std::nullopt;
    }
    CSkinDescription description;
    description.Parse(text);
    description.Describe(SkinRect{0, 0, 1920, 1080});
    std::map<QString, QString> texts;
    // The keys and texts are copied into QStrings, so the map stays valid after the local
    // description is destroyed.
    CollectTexts(description.Items(), texts);
    return texts;
}

bool Fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

}  // namespace

bool LoadToolRecordingNames(const std::string& pack, ToolRecordingNames* names,
                            std::string* error) {
    // The description names the viewer uses by default: from the built settings description
    // beside the tool, otherwise the default skin's names.
    std::u16string viewerName = u"viewer.xml";
    std::u16string openName = u"open.xml";
    std::u16string packName = u"tark810.vrk";
    std::u16string settingsText;
    // Zero means that nothing was read, which is no error here: the names set above stay in force,
    // as they do for a key that is absent or has an empty default.
    if (ReadTextFile(ToolFolder() / "tark810.xml", settingsText) != 0) {
        XmlParseOptions options = SystemParseOptions();
        XmlNode settings;
        settings.Load(settingsText.c_str(), options);
        if (std::u16string name = DescriptionNameDefault(settings, u"Viewer"); !name.empty()) {
            viewerName = name;
        }
        if (std::u16string name = DescriptionNameDefault(settings, u"Open"); !name.empty()) {
            openName = name;
        }
        // The skin key is sought directly under the root, not in a section. The loop does not stop
        // at a match, so the last non-empty default wins, whereas DescriptionNameDefault takes the
        // first matching key.
        for (const XmlNode* entry : settings.GetChildren(u"key")) {
            const std::u16string* value = entry->GetAttrValue(u"default");
            if (FoldCase(entry->value) == u"skin" && value != nullptr && !value->empty()) {
                packName = *value;
            }
        }
    }
    // A pack given by the caller is used as it stands, so a relative path counts from the current
    // folder; only the default name is joined to the tool's folder. The description names come
    // from the settings in both cases.
    const std::filesystem::path packPath =
        pack.empty() ? ToolFolder() / std::filesystem::path(packName) : std::filesystem::path(pack);
    if (!LoadSkinPack(packPath)) {
        return Fail(error, "cannot read the skin pack \"" + packPath.string() + "\".");
    }
    const auto viewerTexts = DescriptionTexts(viewerName);
    if (!viewerTexts) {
        return Fail(error, "the skin pack has no main window description \"" +
                               Utf16ToUtf8(viewerName) + "\".");
    }
    const auto openTexts = DescriptionTexts(openName);
    if (!openTexts) {
        return Fail(error, "the skin pack has no folder window description \"" +
                               Utf16ToUtf8(openName) + "\".");
    }
    // The layout asks for its texts by key, and a missing key is answered with no value rather
    // than an empty string. It is filled in place, so the caller should use names only after a
    // true result.
    if (!names->layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
            const auto found = viewerTexts->find(key);
            if (found == viewerTexts->end()) {
                return std::nullopt;
            }
            return found->second;
        })) {
        return Fail(error, "the main window description lacks the recording name texts.");
    }
    const auto ext = openTexts->find(QStringLiteral("video_ext"));
    // The end test has to come first, because the iterator may not be dereferenced there. An empty
    // extension is refused just like a missing one.
    if (ext == openTexts->end() || ext->second.isEmpty()) {
        return Fail(error, "the folder window description has no \"video_ext\" text.");
    }
    names->videoExt = ext->second;
    return true;
}
