/*
 * Finds the recordings whose track's box meets an area given by two opposite corners, and prints
 * their paths as JSON. The arguments are read in one pass that needs exactly four numbers; the
 * index is then opened for reading only and queried once.
 */
#include "cmd_archive_places.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive_cards/archive_folder_setting.h"
#include "json_writer.h"
#include "tool_command.h"

int ArchivePlacesCommand(const std::vector<std::string>& args) {
    std::string archive;
    std::vector<double> corners;
    for (size_t i = 0; i < args.size(); ++i) {
        char* end = nullptr;
        // Parsed before the options are tested, because a number may start with a minus: "-33.8"
        // is a coordinate, while "--archive" leaves end at its first character.
        const double number = std::strtod(args[i].c_str(), &end);
        if (args[i] == "--archive" && i + 1 < args.size()) {
            archive = args[++i];
        } else if (args[i] == "--skin" && i + 1 < args.size()) {
            ++i;
        } else if (!args[i].empty() && *end == '\0' && corners.size() < 4) {
            corners.push_back(number);
        } else {
            return ToolError(kArchiveUsage);
        }
    }
    if (corners.size() != 4) {
        return ToolError(kArchiveUsage);
    }
    archive = ArchiveFolderSetting(archive);
    std::string error;
    struct stat info {};
    if (::stat(ArchiveIndexPath(archive).c_str(), &info) != 0) {
        return ToolError("\"" + archive + "\" holds no archive index.");
    }
    auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(archive), &error);
    if (!index) {
        return ToolError(error);
    }
    // The corners may come in either order: 50 8 49 9 gives latitudes 49 to 50 and longitudes 8 to
    // 9.
    const GeoBox area{std::min(corners[0], corners[2]), std::max(corners[0], corners[2]),
                      std::min(corners[1], corners[3]), std::max(corners[1], corners[3])};
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive).Key("recordings").BeginArray();
    for (const ArchivedRecording& r : index->InArea(area)) {
        json.String(r.relativePath);
    }
    json.EndArray().EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}
