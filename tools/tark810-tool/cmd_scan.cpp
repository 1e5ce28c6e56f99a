/*
 * Lists the recordings found under a folder as one JSON object, in sorted order. The naming, taken
 * from the given pack or from the default, supplies the video extension and the name layout that
 * drive both the scan and the reading of each name. The rows are made one at a time from the
 * sorted paths, with --events-only leaving some out.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "json_writer.h"
#include "path_json.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_name_layout.h"
#include "recordings/recording_scan.h"
#include "tool_command.h"
#include "viewer_naming.h"

namespace {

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
    // The folder's own bytes, so that a name that is no UTF-8 is reached too.
    const QString root = PathFromBytes(folder);
    // The check uses the bytes as given on the command line. As stat follows links, a link to a
    // folder is accepted.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ToolError("\"" + folder + "\" is not a folder.");
    }

    ViewerNaming naming;
    std::string error;
    if (!LoadViewerNaming(pack, &naming, &error)) {
        return ToolError(error);
    }
    RecordingNameLayout& layout = naming.layout;
    const QString& videoExt = naming.videoExt;

    // The scan starts from an absolute path without "." or ".." parts, so the paths in the output
    // do not depend on the current folder.
    CSortStringArray found =
        ScanForRecordings(QDir::cleanPath(QFileInfo(root).absoluteFilePath()), videoExt, layout);
    found.Sort();

    JsonWriter json;
    json.BeginObject();
    json.Key("folder").String(
        ShownPath(QDir::cleanPath(QFileInfo(root).absoluteFilePath())).toStdU16String());
    json.Key("video_ext").String(videoExt.toStdU16String());
    json.Key("events_only").Bool(eventsOnly);
    json.Key("recordings").BeginArray();
    for (int i = 0; i < found.size(); ++i) {
        const RecordingRow row = MakeRecordingRow(found.at(i), i, layout);
        // Rows with kindIndex 0 are the ones left out. The index i still counts them, so a row
        // gets the same number with or without the option.
        if (eventsOnly && row.kindIndex == 0) {
            continue;
        }
        json.BeginObject();
        json.Key("kind").String(row.kindLetter.toStdU16String());
        json.Key("date").String(row.displayDate.toStdU16String());
        // DateText() takes no row, so it can only answer from the layout's own state. It is asked
        // in the same pass that handed the layout to MakeRecordingRow, before the next row can
        // change it.
        json.Key("date_text").String(layout.DateText().toStdU16String());
        json.Key("name").String(row.upperName.toStdU16String());
        WritePathField(json, "path", found.at(i));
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
