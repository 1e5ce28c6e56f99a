#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/recording_name_layout.h"
#include "folders/recording_scan.h"
#include "foundation/text_codec.h"
#include "json_writer.h"
#include "skin/skin_description.h"
#include "skin/skin_resources.h"
#include "tool_command.h"
#include "viewer_skin.h"

namespace {

// The texts of a description by key; a later text of the same key replaces an earlier one, as
// when a window is built.
void CollectTexts(const SkinContainerRecord& container, std::map<QString, QString>& texts) {
    for (const SkinTextRecord& text : container.texts) {
        texts[QString::fromStdU16String(text.name)] = QString::fromStdU16String(text.text);
    }
    for (const SkinGroupRecord& group : container.groups) {
        CollectTexts(group.contents, texts);
    }
}

std::optional<std::map<QString, QString>> DescriptionTexts(const std::u16string& name) {
    const char16_t* text = FindDescription(name);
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

int Run(const std::vector<std::string>& args) {
    std::string folder;
    std::string pack;
    bool eventsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--events-only") {
            eventsOnly = true;
        } else if (args[i] == "--skin" && i + 1 < args.size()) {
            pack = args[++i];
        } else if (folder.empty() && !args[i].empty() && args[i][0] != '-') {
            folder = args[i];
        } else {
            return ToolError("usage: scan FOLDER [--events-only] [--skin PACK]");
        }
    }
    if (folder.empty()) {
        return ToolError("usage: scan FOLDER [--events-only] [--skin PACK]");
    }
    const QString root = QString::fromStdString(folder);
    if (!QFileInfo(root).isDir()) {
        return ToolError("\"" + folder + "\" is not a folder.");
    }

    const ViewerSkinDefaults defaults;
    const std::u16string viewerName = defaults.DescriptionName(u"Viewer", u"viewer.xml");
    const std::u16string openName = defaults.DescriptionName(u"Open", u"open.xml");
    const std::filesystem::path packPath = defaults.PackPath(pack);
    if (!LoadSkinPack(packPath)) {
        return ToolError("cannot read the skin pack \"" + packPath.string() + "\".");
    }
    const auto viewerTexts = DescriptionTexts(viewerName);
    if (!viewerTexts) {
        return ToolError("the skin pack has no main window description \"" +
                         Utf16ToUtf8(viewerName) + "\".");
    }
    const auto openTexts = DescriptionTexts(openName);
    if (!openTexts) {
        return ToolError("the skin pack has no folder window description \"" +
                         Utf16ToUtf8(openName) + "\".");
    }
    RecordingNameLayout layout;
    if (!layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
            const auto found = viewerTexts->find(key);
            if (found == viewerTexts->end()) {
                return std::nullopt;
            }
            return found->second;
        })) {
        return ToolError("the main window description lacks the recording name texts.");
    }
    const auto ext = openTexts->find(QStringLiteral("video_ext"));
    if (ext == openTexts->end() || ext->second.isEmpty()) {
        return ToolError("the folder window description has no \"video_ext\" text.");
    }

    CSortStringArray found =
        ScanForRecordings(QDir::cleanPath(QFileInfo(root).absoluteFilePath()), ext->second, layout);
    found.Sort();

    JsonWriter json;
    json.BeginObject();
    json.Key("folder").String(QDir::cleanPath(QFileInfo(root).absoluteFilePath()).toStdU16String());
    json.Key("video_ext").String(ext->second.toStdU16String());
    json.Key("events_only").Bool(eventsOnly);
    json.Key("recordings").BeginArray();
    for (int i = 0; i < found.size(); ++i) {
        const RecordingRow row = MakeRecordingRow(found.at(i), i, layout);
        if (eventsOnly && row.kindIndex == 0) {
            continue;
        }
        json.BeginObject();
        json.Key("kind").String(row.kindLetter.toStdU16String());
        json.Key("date").String(row.displayDate.toStdU16String());
        json.Key("date_text").String(layout.DateText().toStdU16String());
        json.Key("name").String(row.upperName.toStdU16String());
        json.Key("path").String(found.at(i).toStdU16String());
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

const ToolCommandRegistration registration({
    "scan",
    "scan FOLDER [--events-only] [--skin PACK]   list the recordings the folder window finds",
    Run,
});

}  // namespace
