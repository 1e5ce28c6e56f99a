/*
 * Implements the archive command: it rebuilds the index from the files, checks the files against
 * it, or lists its contents, and passes the other subcommands to their own functions. Run picks
 * the subcommand; the registration object at the end makes it known to the tool during static
 * initialisation. Results go to standard output as one JSON line, problems to standard error, and
 * the return value becomes the exit status.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive_cards/archive_card_files.h"
#include "cmd_archive_places.h"
#include "cmd_archive_retention.h"
#include "cmd_archive_search.h"
#include "json_writer.h"
#include "tool_command.h"
#include "viewer_archive_trips.h"
#include "viewer_naming.h"

namespace {

constexpr const char* kUsage = kArchiveUsage;

// Needs the skin's naming before anything else, because the files are classified by it; if it
// cannot be loaded, the index is not touched.
int Reindex(const std::string& archive, const std::string& pack) {
    ViewerNaming naming;
    std::string error;
    if (!LoadViewerNaming(pack, &naming, &error)) {
        return ToolError(error);
    }
    // Holds naming by reference, so it must not outlive this function. The relative path is passed
    // on with a leading slash: "a/b.avi" becomes "/a/b.avi".
    const auto classify = [&](const std::string& path, const std::string& relative) {
        return ClassifyRecordingFile(naming, path, "/" + relative);
    };
    size_t count = 0;
    if (!ReindexArchive(archive, classify, &InspectRecording, ViewerArchiveTrips(), &count,
                        &error)) {
        return ToolError(error);
    }
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive).Key("recordings").Uint(count).EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// Separates a check that could not run, which ends in ToolError without any JSON, from one that
// ran and found problems: that still prints the full report and returns 1.
int Verify(const std::string& archive) {
    std::vector<VerifyProblem> problems;
    size_t checked = 0;
    std::string error;
    if (!VerifyArchive(archive, &problems, &checked, &error)) {
        return ToolError(error);
    }
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive).Key("checked").Uint(checked);
    json.Key("problems").BeginArray();
    for (const VerifyProblem& problem : problems) {
        json.BeginObject().Key("path").String(problem.relativePath);
        json.Key("sentence").String(problem.sentence).EndObject();
        // Each sentence is repeated on standard error, so a person sees it while a script reads
        // the JSON from standard output.
        std::fprintf(stderr, "tark810-tool: %s\n", problem.sentence.c_str());
    }
    json.EndArray().EndObject();
    std::printf("%s\n", json.Text().c_str());
    return problems.empty() ? 0 : 1;
}

int List(const std::string& archive) {
    std::string error;
    struct stat info {};
    // Tested before opening, so that a folder without an index gets a sentence of its own instead
    // of the database's error.
    if (::stat(ArchiveIndexPath(archive).c_str(), &info) != 0) {
        return ToolError("\"" + archive + "\" holds no archive index.");
    }
    auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(archive), &error);
    if (!index) {
        return ToolError(error);
    }
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive);
    json.Key("schema_version").Int(index->SchemaVersion());
    json.Key("imports").BeginArray();
    for (const ImportRecord& import : index->AllImports()) {
        json.BeginObject().Key("id").String(import.id).Key("started").Int(import.startedSeconds);
        json.Key("serial").String(import.card.serial).Key("label").String(import.card.label);
        json.EndObject();
    }
    json.EndArray();
    json.Key("recordings").BeginArray();
    for (const ArchivedRecording& r : index->AllRecordings()) {
        json.BeginObject().Key("path").String(r.relativePath).Key("name").String(r.name);
        json.Key("kind").String(RecordingKindName(r.kind));
        // Only the rear channel is tested for; any other value is written as "front".
        json.Key("channel").String(r.channel == RecordingChannel::kRear ? "rear" : "front");
        json.Key("start");
        // The key is already written, so a value has to follow in both branches. An unknown start
        // becomes null, which keeps it apart from a start of 0.
        if (r.startSeconds) {
            json.Int(*r.startSeconds);
        } else {
            json.Null();
        }
        json.Key("length_ms").Int(r.lengthMs).Key("size").Uint(r.size);
        json.Key("channels").Int(r.channels);
        json.Key("sha256").String(r.sha256).Key("damage").String(r.damage);
        json.Key("import").String(r.importId).Key("serial").String(r.card.serial);
        json.Key("label").String(r.card.label).Key("kept").Bool(r.kept);
        json.Key("track").BeginArray();
        // The track is asked for separately for each recording. A point is written as a bare array
        // of latitude, longitude and time in milliseconds, in that order; a recording without
        // points gets an empty array.
        for (const TrackPoint& point : index->TrackOf(r.relativePath)) {
            json.BeginArray().Double(point.latitude).Double(point.longitude).Int(point.timeMs);
            json.EndArray();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.Key("trips").BeginArray();
    for (const ArchivedTrip& trip : index->AllTrips()) {
        json.BeginObject().Key("start_ms").Int(trip.startMs).Key("end_ms").Int(trip.endMs);
        json.Key("distance_m").Double(trip.distanceM).Key("top_speed_kmh").Double(trip.topSpeedKmh);
        json.Key("average_speed_kmh").Double(trip.averageSpeedKmh);
        json.Key("event_count").Int(trip.eventCount);
        json.Key("recordings").BeginArray();
        for (const std::string& path : trip.recordings) {
            json.String(path);
        }
        // Closes the trip's recordings before opening its moments, both still inside the trip's
        // object. Begin and End calls must stay paired in this way, or the lists that follow end
        // up nested in the wrong place.
        json.EndArray().Key("moments").BeginArray();
        for (const ArchivedMoment& moment : trip.moments) {
            json.BeginObject().Key("kind").String(moment.kind);
            json.Key("recording").String(moment.recording).Key("offset_ms").Int(moment.offsetMs);
            json.Key("trip_offset_ms").Int(moment.tripOffsetMs).Key("peak_g").Double(moment.peakG);
            json.EndObject();
        }
        json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// Works in two stages. Search, places, keep and prune have options of their own and get the
// remaining arguments unread; reindex, verify and list share the option loop below. An unknown
// subcommand also runs through that loop and ends in the usage at the bottom.
int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return ToolError(kUsage);
    }
    // Safe to form because the empty case has returned above; with the subcommand alone it is an
    // empty list.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "search") {
        return ArchiveSearchCommand(rest);
    }
    if (args[0] == "places") {
        return ArchivePlacesCommand(rest);
    }
    if (args[0] == "keep") {
        return ArchiveKeepCommand(rest);
    }
    if (args[0] == "prune") {
        return ArchivePruneCommand(rest);
    }
    std::string archive;
    std::string pack;
    for (size_t i = 1; i < args.size(); ++i) {
        // An option given last, without a value, fails this test and falls through to the usage.
        // When an option is repeated, the last value holds.
        if (args[i] == "--archive" && i + 1 < args.size()) {
            archive = args[++i];
        } else if (args[i] == "--skin" && i + 1 < args.size()) {
            pack = args[++i];
        } else {
            return ToolError(kUsage);
        }
    }
    // Passes an empty string when --archive was not given. The result replaces it, so the JSON
    // names the folder actually used.
    archive = ArchiveFolderSetting(archive);
    // Only reindex uses the skin pack; verify and list accept --skin but ignore it.
    if (args[0] == "reindex") {
        return Reindex(archive, pack);
    }
    if (args[0] == "verify") {
        return Verify(archive);
    }
    if (args[0] == "list") {
        return List(archive);
    }
    return ToolError(kUsage);
}

const ToolCommandRegistration registration({
    "archive",
    "archive reindex|verify|list [--archive DIR] [--skin PACK] | places LAT1 LON1 LAT2 LON2 | "
    "search [--near LAT,LON] [--radius M] [--box S,W,N,E] [--from T] [--to T] "
    "[--kind normal|event|parking] [--moment KIND] | keep PATH [--off] | "
    "prune [--dry-run] [--quota-gb N]   rebuild the archive's index from its files, re-hash "
    "them, list what it holds, the recordings whose track passes through an area, search them "
    "by place, time, kind and moment, mark one kept, or delete what the quota takes",
    Run,
});

}  // namespace
