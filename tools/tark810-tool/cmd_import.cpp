/*
 * Copies the recordings of a card folder into the archive and reports the result as one JSON
 * object on standard output. The run settles the folders and the naming, lists the card's files,
 * then hands ImportCard the list with a set of options, through which progress comes back and a
 * stop signal goes in. Progress and error sentences go to standard error, so the JSON can be read
 * by a program. The report is printed for a cancelled or failed import too, and the exit status
 * tells the difference.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "archive/archive_file_copier.h"
#include "archive/archive_import.h"
#include "archive_cards/archive_card_files.h"
#include "cmd_archive_retention.h"
#include "json_writer.h"
#include "tool_command.h"
#include "viewer_archive_trips.h"
#include "viewer_naming.h"

namespace {

constexpr const char* kUsage = "usage: import CARD [--archive DIR] [--skin PACK] [--progress]";

// Set by the signal handler and read through the pointer in the import's options. It is never
// cleared, as a process runs one import.
std::atomic<bool> g_cancel{false};

void OnStopSignal(int) {
    g_cancel = true;
}

// "20270103T210900Z-4711": when, and which process, so two runs never share an id.
std::string NewImportId(time_t now) {
    std::tm utc{};
    // UTC, so the ids keep their order when the local clock is set back in autumn.
    gmtime_r(&now, &utc);
    // The time takes 16 characters and its terminator, so 32 leave room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text) + "-" + std::to_string(::getpid());
}

const char* OutcomeName(ImportOutcome outcome) {
    switch (outcome) {
        case ImportOutcome::kDone:
            return "done";
        case ImportOutcome::kCancelled:
            return "cancelled";
        case ImportOutcome::kNoSpace:
            return "no-space";
        case ImportOutcome::kRefused:
            return "refused";
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enum. Without a default label the compiler can warn when a new outcome is not handled.
        case ImportOutcome::kFailed:
            break;
    }
    return "failed";
}

void PrintProgress(const ImportProgress& progress) {
    std::fprintf(stderr, "progress: %zu/%zu files, %s of %s", progress.filesDone,
                 progress.filesTotal, ByteCountText(progress.bytesDone).c_str(),
                 ByteCountText(progress.bytesTotal).c_str());
    // Without a measured speed there is no sensible time left to show, so both are left out.
    if (progress.bytesPerSecond > 0) {
        std::fprintf(stderr, ", %s/s, %.0f s left",
                     ByteCountText(static_cast<uint64_t>(progress.bytesPerSecond)).c_str(),
                     progress.secondsLeft);
    }
    std::fprintf(stderr, "\n");
}

int Run(const std::vector<std::string>& args) {
    std::string card;
    std::string archive;
    std::string pack;
    bool showProgress = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that stands last without its value fails this test, falls through to the end
        // of the chain and gives the usage.
        if (args[i] == "--archive" && i + 1 < args.size()) {
            archive = args[++i];
        } else if (args[i] == "--skin" && i + 1 < args.size()) {
            pack = args[++i];
        } else if (args[i] == "--progress") {
            // The first argument without a dash is the card. A second one finds the card already
            // set and is a usage error.
            showProgress = true;
        } else if (card.empty() && !args[i].empty() && args[i][0] != '-') {
            card = args[i];
        } else {
            return ToolError(kUsage);
        }
    }
    if (card.empty()) {
        return ToolError(kUsage);
    }
    struct stat info {};
    if (::stat(card.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ToolError("\"" + card + "\" is not a folder.");
    }
    archive = ArchiveFolderSetting(archive);
    ViewerNaming naming;
    std::string error;
    if (!LoadViewerNaming(pack, &naming, &error)) {
        return ToolError(error);
    }

    const std::vector<CardFile> files = ListCardRecordings(naming, card);
    const CardIdentity volume = CardVolumeOf(card);
    const time_t now = std::time(nullptr);
    ImportOptions options;
    options.importId = NewImportId(now);
    options.startedSeconds = now;
    options.inspect = &InspectRecording;
    options.cancel = &g_cancel;
    options.trips = ViewerArchiveTrips();
    options.quotaBytes = ArchiveQuotaBytesSetting();
    // One second in the past, so that the first report is at least half a second later and is
    // shown at once.
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    if (showProgress) {
        // The lambda refers to local variables of this function, which outlive the ImportCard call
        // that uses it.
        options.progress = [&](const ImportProgress& progress) {
            const auto at = std::chrono::steady_clock::now();
            // At most about two lines a second, except that a report with all files done is shown
            // regardless of the interval, so the output does not stop short of the total.
            if (at - lastShown >= std::chrono::milliseconds(500) ||
                progress.filesDone == progress.filesTotal) {
                lastShown = at;
                PrintProgress(progress);
            }
        };
    }
    // Ctrl+C and a polite kill cancel between pieces, so no temporary is left behind.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    const ImportReport report = ImportCard(archive, files, volume, options);
    // Back to the default handling, so that Ctrl+C can end the program while the report is being
    // printed.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    JsonWriter json;
    json.BeginObject();
    json.Key("archive").String(archive);
    json.Key("card").String(card);
    json.Key("serial").String(volume.serial);
    json.Key("label").String(volume.label);
    json.Key("import").String(options.importId);
    json.Key("outcome").String(OutcomeName(report.outcome));
    // The number of recordings listed on the card before the import began, not the number copied.
    json.Key("files").Uint(files.size());
    json.Key("copied").Uint(report.copied);
    json.Key("already_archived").Uint(report.alreadyArchived);
    json.Key("adopted").Uint(report.adopted);
    json.Key("restored").Uint(report.restored);
    json.Key("skipped_pruned").Uint(report.skippedPruned);
    json.Key("bytes_copied").Uint(report.bytesCopied);
    // Damaged recordings are reported here but do not change the exit status, unlike the
    // unreadable ones below.
    json.Key("damaged").BeginArray();
    for (const std::string& sentence : report.damaged) {
        json.String(sentence);
    }
    json.EndArray();
    json.Key("unreadable").BeginArray();
    for (const std::string& sentence : report.unreadable) {
        json.String(sentence);
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    // Repeated on standard error for someone at a terminal, as the JSON already holds them.
    for (const std::string& sentence : report.unreadable) {
        std::fprintf(stderr, "tark810-tool: %s\n", sentence.c_str());
    }
    // Any outcome but done gives status 1, together with the sentence that explains it.
    if (report.outcome != ImportOutcome::kDone) {
        std::fprintf(stderr, "tark810-tool: %s\n", report.sentence.c_str());
        return 1;
    }
    // Even a finished import returns 1 when a file could not be read, so a script does not take
    // the card for fully copied.
    return report.unreadable.empty() ? 0 : 1;
}

const ToolCommandRegistration registration({
    "import",
    "import CARD [--archive DIR] [--skin PACK] [--progress]   copy the card's new recordings "
    "into the archive",
    Run,
});

}  // namespace
