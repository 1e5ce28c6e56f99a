/*
 * Reads the recording name layout and the video extension from a skin pack. ViewerSkinDefaults
 * supplies the description names and the pack path, LoadSkinPack makes the pack current, and
 * DescriptionTexts then turns each description into a map that the last steps search by key. The
 * result is put together locally and handed over at the end, so a failure leaves the caller's
 * naming as it was and only sets error.
 */
#include "viewer_naming.h"

#include <QString>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "foundation/text_codec.h"
#include "skin/skin_description.h"
#include "skin/skin_resources.h"
#include "viewer_skin.h"

namespace {

bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// The texts of a description by key; a later text of the same key replaces an earlier one, as
// when a window is built.
void CollectTexts(const SkinContainerRecord& container, std::map<QString, QString>& texts) {
    // Own texts come before the groups, so when both define a key, the text from the nested group
    // is the one kept.
    for (const SkinTextRecord& text : container.texts) {
        texts[QString::fromStdU16String(text.name)] = QString::fromStdU16String(text.text);
    }
    for (const SkinGroupRecord& group : container.groups) {
        CollectTexts(group.contents, texts);
    }
}

std::optional<std::map<QString, QString>> DescriptionTexts(const std::u16string& name) {
    const char16_t* text = FindDescription(name);
    // A missing description is kept apart from one without texts, which gives an empty map, so
    // that the caller can name the description it did not find.
    if (text == nullptr) {
        return std::nullopt;
    }
    CSkinDescription description;
    description.Parse(text);
    description.Describe(SkinRect{0, 0, 1920, 1080});
    std::map<QString, QString> texts;
    CollectTexts(description.Items(), texts);
    return texts;
}

}  // namespace

bool LoadViewerNaming(const std::string& pack, ViewerNaming* naming, std::string* error) {
    // The settings are read once, in this constructor; both names and the pack path come from that
    // one reading.
    const ViewerSkinDefaults defaults;
    const std::u16string viewerName = defaults.DescriptionName(u"Viewer", u"viewer.xml");
    const std::u16string openName = defaults.DescriptionName(u"Open", u"open.xml");
    const std::filesystem::path packPath = defaults.PackPath(pack);
    // This has to precede the DescriptionTexts calls, which pass only a name and rely on the pack
    // already loaded.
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
    RecordingNameLayout layout;
    // The callback returns no value for an unknown key, so an absent text differs from an empty
    // one.
    if (!layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
            const auto found = viewerTexts->find(key);
            if (found == viewerTexts->end()) {
                return std::nullopt;
            }
            return found->second;
        })) {
        return Fail(error, "the main window description lacks the recording name texts.");
    }
    const auto ext = openTexts->find(QStringLiteral("video_ext"));
    if (ext == openTexts->end() || ext->second.isEmpty()) {
        return Fail(error, "the folder window description has no \"video_ext\" text.");
    }

    // Both fields are assigned only after the last check, so they change together or not at all.
    naming->layout = layout;
    naming->videoExt = ext->second;
    return true;
}
