/*
 * Marks recordings as kept and deletes what goes beyond the archive's quota. Both commands read
 * their options, settle the archive folder, leave the work to the archive's own functions and
 * print the outcome as JSON. The quota comes from the viewer's settings unless the command line
 * gives another.
 */
#include "cmd_archive_retention.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "archive/archive_prune.h"
#include "archive_cards/archive_card_files.h"
#include "foundation/settings_backend.h"
#include "json_writer.h"
#include "tool_command.h"
#include "viewer_archive_trips.h"

namespace {

constexpr const char* kKeepUsage = "usage: archive keep PATH [--off] [--archive DIR]";
constexpr const char* kPruneUsage =
    "usage: archive prune [--dry-run] [--quota-gb N] [--archive DIR]";

}  // namespace

uint64_t ArchiveQuotaBytesSetting() {
    // Starts at 0, the value that stands for no quota.
    uint32_t gigabytes = 0;
    SettingsBackend::Shared().ReadDword(SettingsRoot::CurrentUser,
                                        u"Software\\Tark\\TARK810 Viewer\\Archive", u"QuotaGB",
                                        gigabytes);
    return QuotaBytesOfGb(gigabytes);
}

int ArchiveKeepCommand(const std::vector<std::string>& args) {
    std::string archive;
    std::string path;
    bool kept = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--archive" && i + 1 < args.size()) {
            archive = args[++i];
        } else if (args[i] == "--off") {
            kept = false;
        } else if (path.empty() && !args[i].empty() && args[i].rfind("--", 0) != 0) {
            path = args[i];
        } else {
            return ToolError(kKeepUsage);
        }
    }
    if (path.empty()) {
        return ToolError(kKeepUsage);
    }
    archive = ArchiveFolderSetting(archive);
    std::vector<std::string> marked;
    std::string error;
    if (!MarkKept(archive, path, kept, &marked, &error)) {
        return ToolError(error);
    }
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive).Key("kept").Bool(kept);
    json.Key("paths").BeginArray();
    // Lists what MarkKept reports as marked rather than the argument, since one path can bring
    // others with it.
    for (const std::string& one : marked) {
        json.String(one);
    }
    json.EndArray().EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

int ArchivePruneCommand(const std::vector<std::string>& args) {
    std::string archive;
    bool dryRun = false;
    // Read before the options, so that --quota-gb can replace it.
    uint64_t quotaBytes = ArchiveQuotaBytesSetting();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--archive" && i + 1 < args.size()) {
            archive = args[++i];
        } else if (args[i] == "--dry-run") {
            dryRun = true;
        } else if (args[i] == "--quota-gb" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            char* end = nullptr;
            const double gigabytes = std::strtod(value.c_str(), &end);
            // An empty value has to be tested by itself, because strtod stops at its end at once
            // and it would pass as 0. Fractions such as 0.5 are allowed. The upper limit of 1e9 GB
            // is about 1e18 bytes, which fits in 64 bits.
            if (value.empty() || *end != '\0' || !std::isfinite(gigabytes) || gigabytes < 0 ||
                gigabytes > 1e9) {
                return ToolError("--quota-gb takes a number of GB, 0 for no quota, not \"" + value +
                                 "\".");
            }
            quotaBytes = QuotaBytesOfGb(gigabytes);
        } else {
            return ToolError(kPruneUsage);
        }
    }
    archive = ArchiveFolderSetting(archive);
    RetentionPlan plan;
    std::string error;
    // A dry run fills the same plan, so the JSON has the same form either way and only "dry_run"
    // tells them apart.
    if (!PruneArchive(archive, quotaBytes, ViewerArchiveTrips(), dryRun, &plan, &error)) {
        return ToolError(error);
    }
    JsonWriter json;
    json.BeginObject().Key("archive").String(archive).Key("dry_run").Bool(dryRun);
    json.Key("quota_bytes").Uint(plan.quotaBytes).Key("held_bytes").Uint(plan.heldBytes);
    json.Key("recordings").BeginArray();
    for (const RetentionRecording& recording : plan.deleted) {
        json.BeginObject().Key("paths").BeginArray();
        for (const std::string& path : recording.paths) {
            json.String(path);
        }
        json.EndArray().Key("kind").String(RecordingKindName(recording.kind)).Key("start");
        if (recording.startSeconds) {
            json.Int(*recording.startSeconds);
        } else {
            json.Null();
        }
        json.Key("bytes").Uint(recording.bytes).Key("fix").Bool(recording.hasFix).EndObject();
    }
    json.EndArray().Key("bytes_freed").Uint(plan.freedBytes);
    json.Key("over_quota_bytes").Uint(plan.overQuotaBytes);
    const std::string shortfall = RetentionShortfallSentence(plan);
    json.Key("sentence");
    // Tested first, so that without a quota the reason is always stated. Otherwise the sentence is
    // the shortfall, or null when there is none.
    if (quotaBytes == 0) {
        json.String("The archive has no quota (Archive\\QuotaGB is 0): nothing goes.");
    } else if (!shortfall.empty()) {
        json.String(shortfall);
    } else {
        json.Null();
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}
