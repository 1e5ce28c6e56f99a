/*
 * Builds an archive of planned demo drives, either by writing recordings to a temporary card and
 * importing them, or by filling the archive's index directly. Run reads the request, checks the
 * folder, picks one of the two ways and prints a JSON summary. Both ways walk the days in groups
 * of kDaysPerCard, plan each day with PlanDemoArchiveDay on several threads, and turn each planned
 * recording into telemetry lines. Import ids, card identity and import times come from the same
 * helpers, so the two ways label their imports alike. Trips are formed by the import in the first
 * way and by a separate last step in the second.
 */
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive/archive_trips.h"
#include "archive/sha256_stream.h"
#include "archive/track_simplify.h"
#include "archive_cards/archive_card_files.h"
#include "demo_archive.h"
#include "demo_template_recording.h"
#include "json_writer.h"
#include "telemetry/gps.h"
#include "tool_command.h"
#include "trips/recording_telemetry.h"
#include "viewer_archive_trips.h"
#include "viewer_naming.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: make-demo-archive DIR --days N [--seed S] [--per-day K] [--first-day YYYY-MM-DD] "
    "[--index-only] [--jobs N]";

// The camera's card is imported once a week, as a driver who empties it on Sundays would.
constexpr int kDaysPerCard = 7;

// The parsed command line. A value of 0 in days means that --days was not given, since the option
// itself accepts nothing below 1. Seed, recordings per day and first day go straight into spec, so
// an option left out keeps the default of DemoArchiveSpec.
struct Request {
    std::string archive;
    DemoArchiveSpec spec;
    int days = 0;
    bool indexOnly = false;
    int jobs = 4;
};

// Accepts a decimal number only if it uses up the whole text and lies within low and high, both
// included. "12" gives 12, while "12x" fails because strtol stops at the x. On failure *value is
// left as it was.
bool ReadInt(const std::string& text, long low, long high, long* value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test: strtol would return 0 with end on the terminator, which
    // looks like a valid zero. The errno test catches numbers too large for a long, which strtol
    // clamps instead of refusing, and it works only because errno was cleared before the call.
    if (text.empty() || errno != 0 || *end != '\0' || v < low || v > high) {
        return false;
    }
    *value = v;
    return true;
}

// Takes year, month and day from the text and sets the time of day to midnight. *date is written
// only on success, so a refused text leaves the default first day alone.
bool ReadDate(const std::string& text, DemoLocalTime* date) {
    int year = 0;
    int month = 0;
    int day = 0;
    char tail = 0;
    // The trailing %c is there to catch leftovers: "2024-05-01" fills three fields, but
    // "2024-05-01x" fills four and is refused. The widths are upper limits, so "2024-5-1" passes
    // too.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        year < 1990 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    *date = DemoLocalTime{year, month, day, 0, 0, 0};
    return true;
}

// Reads the arguments; an empty string, or the sentence that says what is wrong.
std::string ReadRequest(const std::vector<std::string>& args, Request* request) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Tested before each ++i below, so that an option standing last never reads past the end
        // of args. The ++i then makes the loop skip the value it has just consumed.
        const bool hasValue = i + 1 < args.size();
        long value = 0;
        if (arg == "--days") {
            if (!hasValue || !ReadInt(args[++i], 1, 3660, &value)) {
                return "--days needs a number of days from 1 to 3660.";
            }
            request->days = static_cast<int>(value);
        } else if (arg == "--seed") {
            if (!hasValue || !ReadInt(args[++i], 0, 4294967295L, &value)) {
                return "--seed needs a number from 0 to 4294967295.";
            }
            request->spec.seed = static_cast<uint32_t>(value);
        } else if (arg == "--per-day") {
            if (!hasValue || !ReadInt(args[++i], 1, 600, &value)) {
                return "--per-day needs a number of recordings from 1 to 600 (ten hours of "
                       "driving).";
            }
            request->spec.perDay = static_cast<int>(value);
        } else if (arg == "--first-day") {
            if (!hasValue || !ReadDate(args[++i], &request->spec.firstDay)) {
                return "--first-day needs a date as YYYY-MM-DD.";
            }
        } else if (arg == "--jobs") {
            if (!hasValue || !ReadInt(args[++i], 1, 64, &value)) {
                return "--jobs needs a number from 1 to 64.";
            }
            request->jobs = static_cast<int>(value);
        } else if (arg == "--index-only") {
            request->indexOnly = true;
        } else if (!arg.empty() && arg[0] != '-' && request->archive.empty()) {
            request->archive = arg;
        } else {
            return kUsage;
        }
    }
    // Both the folder and --days are required, and they may come in any order, so this can only be
    // judged once all arguments are read.
    if (request->archive.empty() || request->days == 0) {
        return kUsage;
    }
    return {};
}

// A new folder, or one with nothing in it: the demo never mixes with a user's recordings.
std::string PrepareFolder(const std::string& folder) {
    // The error_code overloads keep the filesystem calls from throwing, so that trouble comes back
    // as a sentence like the other refusals.
    std::error_code error;
    if (fs::exists(folder, error)) {
        if (!fs::is_directory(folder, error)) {
            return "\"" + folder + "\" is not a folder.";
        }
        if (!fs::is_empty(folder, error)) {
            return "\"" + folder +
                   "\" is not empty; a demo archive is written into a new or "
                   "empty folder only.";
        }
        return {};
    }
    if (!fs::create_directories(folder, error)) {
        return "Cannot make the folder \"" + folder + "\": " + error.message() + ".";
    }
    return {};
}

// "demo-1-000": the seed and the card's number, so two runs with one seed write one archive.
std::string ImportIdOf(uint32_t seed, int card) {
    // The longest run is 3660 days, which makes 523 cards numbered 0 to 522, so three digits hold
    // each number and the ids sort in card order within one seed.
    char text[48];
    std::snprintf(text, sizeof text, "demo-%u-%03d", seed, card);
    return text;
}

// When the card of days [firstDay, ...) was imported: the evening of its last day.
int64_t ImportedAt(const DemoArchiveSpec& spec, int lastDay) {
    // lastDay counts days from the start of the archive, with 0 as the first. A short last card
    // passes its own last day: with 10 days, the second card covers days 7 to 9 and is dated by
    // day 9.
    const DemoLocalTime date = DemoArchiveDate(spec, lastDay);
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = 22;
    tm.tm_min = 30;
    // A negative value lets mktime work out whether daylight saving applies on that date. The
    // result depends on the time zone of the machine, as 22:30 is local time.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// One identity serves all cards of a run, as if a single card were emptied again and again. The
// seed is written as eight hex digits, so seed 255 gives the serial "DEMO-000000FF".
CardIdentity DemoCard(uint32_t seed) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "DEMO-%08X", seed);
    return {serial, "TARK810"};
}

// Runs `work(day)` for every day of [first, end) on `jobs` threads; the first failure's sentence
// comes back, empty when all went well.
std::string ForEachDay(int first, int end, int jobs,
                       const std::function<std::string(int day)>& work) {
    // The shared counter hands out days one by one, so a slow day does not hold up the others.
    // With days 7 to 13 and 4 jobs, the threads start on 7, 8, 9 and 10, and whoever finishes
    // first takes 11. If there are more jobs than days, the extra threads draw a number at or past
    // end and leave at once. The work runs on several threads at a time, so it must guard whatever
    // it shares, and it must not throw, as an exception leaving a thread ends the program.
    std::atomic<int> next{first};
    std::mutex lock;
    std::string failure;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(jobs));
    for (int j = 0; j < jobs; ++j) {
        threads.emplace_back([&] {
            for (int day = next++; day < end; day = next++) {
                const std::string error = work(day);
                if (!error.empty()) {
                    // Several days can fail at nearly the same time. The lock lets one of them
                    // store its sentence and makes the rest see that it is taken, so "first" means
                    // first to get here, not the lowest day.
                    const std::lock_guard<std::mutex> hold(lock);
                    if (failure.empty()) {
                        failure = error;
                    }
                    // Moving the counter to the end stops further days from being handed out. Days
                    // already under way on other threads still run to their finish.
                    next = end;
                }
            }
        });
    }
    // The threads hold references to next, lock and failure on this stack frame, so they must all
    // be joined before the function returns. After that, failure can be read without the lock.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failure;
}

// Sums for the JSON summary. A front and rear pair counts as one recording but two files. An
// index-only run leaves bytes at 0, since it copies no media.
struct Totals {
    size_t recordings = 0;
    size_t files = 0;
    size_t imports = 0;
    uint64_t bytes = 0;
};

// Real recordings on a card folder of a week at a time, each card imported as `import` would.
std::string WriteArchive(const Request& request, Totals* totals) {
    ViewerNaming naming;
    std::string error;
    if (!LoadViewerNaming(std::string(), &naming, &error)) {
        return error;
    }
    // One spec serves both encodings, with only the channel changed in between. Each template is
    // encoded once, before any thread starts, and is then used for all recordings of its channel.
    DemoTemplateSpec look;
    look.durationMs = request.spec.recordingMs;
    DemoRecordingTemplate front;
    DemoRecordingTemplate rear;
    look.channel = DemoChannel::kRear;
    if (!rear.Encode(look, &error)) {
        return error;
    }
    look.channel = DemoChannel::kFront;
    if (!front.Encode(look, &error)) {
        return error;
    }
    // mkdtemp replaces the six X characters in place, so the text must be a writable string of our
    // own. The folder's real name is known only after the call.
    std::string pattern = (fs::temp_directory_path() / "tark-demo-card-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return "Cannot make a folder for the demo card in " + fs::temp_directory_path().string() +
               ".";
    }
    const std::string card = pattern;
    const ArchiveTripSettings trips = ViewerArchiveTrips();
    std::string failure;
    // Each pass fills the card, imports it and empties it. With 10 days there are two passes, days
    // 0 to 6 and days 7 to 9, because std::min cuts the last one short.
    for (int first = 0; first < request.days && failure.empty(); first += kDaysPerCard) {
        const int end = std::min(request.days, first + kDaysPerCard);
        std::error_code ignored;
        // The folders are made anew on each pass, because the end of the previous pass removed the
        // whole RECORD folder.
        for (const char* kind : {"NORMAL", "EVENT", "PARKING"}) {
            fs::create_directories(fs::path(card) / "RECORD" / kind, ignored);
        }
        // Atomic because the day threads below add to it at the same time.
        std::atomic<size_t> recordings{0};
        const auto began = std::chrono::steady_clock::now();
        failure = ForEachDay(first, end, request.jobs, [&](int day) -> std::string {
            std::string sentence;
            for (const DemoPlannedRecording& recording : PlanDemoArchiveDay(request.spec, day)) {
                const std::vector<DemoTelemetryLine> lines = DemoTelemetryLinesOf(
                    recording.readings, recording.start, request.spec.recordingMs);
                for (const DemoChannel channel : {DemoChannel::kFront, DemoChannel::kRear}) {
                    const std::string path = card + "/" + DemoCardPathOf(recording, channel);
                    // This name hides the DemoTemplateSpec above: here it is the encoded template
                    // for the channel. It is a const reference, shared by all threads.
                    const DemoRecordingTemplate& look =
                        channel == DemoChannel::kFront ? front : rear;
                    if (!look.Write(path, lines, recording.start, &sentence)) {
                        return sentence;
                    }
                }
                // Counted once both channels are written, so a pair that failed halfway is not
                // included.
                ++recordings;
            }
            return sentence;
        });
        // Leaves the loop instead of returning, so that the temporary card is still removed below.
        if (!failure.empty()) {
            break;
        }
        const auto written = std::chrono::steady_clock::now();
        const std::vector<CardFile> files = ListCardRecordings(naming, card);
        ImportOptions options;
        options.importId = ImportIdOf(request.spec.seed, first / kDaysPerCard);
        options.startedSeconds = ImportedAt(request.spec, end - 1);
        // Gives the import its way to read facts from a recording. The index-only way has no files
        // to inspect and uses FactsOfLines in its place.
        options.inspect = &InspectRecording;
        options.trips = trips;
        const ImportReport report =
            ImportCard(request.archive, files, DemoCard(request.spec.seed), options);
        // An import that ran to its end may still have set files aside. Every file on this card
        // was written just above, so a single unreadable or damaged one fails the whole run, and
        // the first of them is what gets reported.
        if (report.outcome != ImportOutcome::kDone) {
            failure = report.sentence;
        } else if (!report.unreadable.empty()) {
            failure = report.unreadable.front();
        } else if (!report.damaged.empty()) {
            failure = report.damaged.front();
        }
        const auto imported = std::chrono::steady_clock::now();
        // Progress goes to stderr, so that stdout carries nothing but the JSON summary. Cards and
        // days are shown counting from 1: the card with import id "demo-1-000" appears as card 1,
        // days 1 to 7.
        std::fprintf(
            stderr,
            "card %d: days %d to %d, %zu recordings written in %.1f s, imported in %.1f s\n",
            first / kDaysPerCard + 1, first + 1, end, recordings.load(),
            std::chrono::duration<double>(written - began).count(),
            std::chrono::duration<double>(imported - written).count());
        totals->recordings += recordings;
        totals->files += report.copied;
        totals->bytes += report.bytesCopied;
        ++totals->imports;
        // Emptying the card keeps the temporary space down to one week of recordings. It also
        // keeps the next listing from finding this week's files again and importing them a second
        // time.
        fs::remove_all(fs::path(card) / "RECORD", ignored);
    }
    std::error_code ignored;
    // Reached after success and after a failure inside the loop alike, and removes the temporary
    // folder itself along with anything left in it.
    fs::remove_all(card, ignored);
    return failure;
}

// What the inspector of an import reads from a recording, taken from its telemetry lines.
RecordingFacts FactsOfLines(const std::vector<DemoTelemetryLine>& lines) {
    // Plays lines from memory to the same reader that takes a telemetry source by path; the path
    // is not needed here. When the sink returns false the replay stops, which is an early end and
    // not an error, hence the true below.
    const auto source = [&lines](const std::string&, const TelemetryLineSink& sink) {
        for (const DemoTelemetryLine& line : lines) {
            if (!sink(line.timeMs, line.text)) {
                break;
            }
        }
        return true;
    };
    const RecordingTelemetry telemetry = ReadRecordingTelemetry(source, std::string());
    RecordingFacts facts;
    facts.lengthMs = TelemetrySpanMs(telemetry);
    facts.gpsStartMs = GpsStartMs(telemetry);
    facts.channels = 1;
    for (const CGps& fix : telemetry.fixes) {
        facts.track.push_back({NmeaToDegrees(fix.latitude / 100.0),
                               NmeaToDegrees(fix.longitude / 100.0), fix.timeMs});
    }
    return facts;
}

// Gives the path relative to the archive: a folder per day, then a folder for events or parking,
// then the file name. An event "RECORD/EVENT/NAME" of 1 May 2024 becomes "2024/05/01/EVENT/NAME",
// while a normal recording lies directly in its day folder. The date comes from the recording's
// start, not from the planned day.
std::string ArchivePathOf(const DemoPlannedRecording& recording, DemoChannel channel) {
    const std::string card = DemoCardPathOf(recording, channel);  // RECORD/KIND/NAME
    const std::string name = card.substr(card.rfind('/') + 1);
    char day[16];
    std::snprintf(day, sizeof day, "%04d/%02d/%02d/", recording.start.year, recording.start.month,
                  recording.start.day);
    const char* kind = recording.kind == DemoRecordingKind::kEvent     ? "EVENT/"
                       : recording.kind == DemoRecordingKind::kParking ? "PARKING/"
                                                                       : "";
    return day + std::string(kind) + name;
}

// The index alone, through the index's interface, with the entries an import of the same
// recordings writes (their paths name no files), and its trips formed from the same telemetry.
std::string WriteIndexOnly(const Request& request, Totals* totals) {
    std::string error;
    std::unique_ptr<ArchiveIndex> index =
        OpenSqliteArchiveIndex(ArchiveIndexPath(request.archive), &error);
    if (!index) {
        return error;
    }
    // Where each front recording's telemetry comes from when the trips are formed.
    std::map<std::string, int> dayOfPath;
    for (int first = 0; first < request.days; first += kDaysPerCard) {
        const int end = std::min(request.days, first + kDaysPerCard);
        // One slot per day, all made before the threads start. Each worker touches only the slot
        // of its own day, so no lock is needed, and the entries can later be added in day order
        // whichever thread finished first.
        std::vector<std::vector<ArchivedRecording>> byDay(static_cast<size_t>(end - first));
        std::string failure = ForEachDay(first, end, request.jobs, [&](int day) {
            std::vector<ArchivedRecording>& entries = byDay[static_cast<size_t>(day - first)];
            for (const DemoPlannedRecording& recording : PlanDemoArchiveDay(request.spec, day)) {
                const std::vector<DemoTelemetryLine> lines = DemoTelemetryLinesOf(
                    recording.readings, recording.start, request.spec.recordingMs);
                const RecordingFacts facts = FactsOfLines(lines);
                Sha256Stream hash;
                for (const DemoTelemetryLine& line : lines) {
                    hash.Add(reinterpret_cast<const uint8_t*>(line.text.data()), line.text.size());
                }
                for (const DemoChannel channel : {DemoChannel::kFront, DemoChannel::kRear}) {
                    ArchivedRecording entry;
                    entry.relativePath = ArchivePathOf(recording, channel);
                    entry.name = entry.relativePath.substr(entry.relativePath.rfind('/') + 1);
                    entry.kind = recording.kind == DemoRecordingKind::kEvent ? RecordingKind::kEvent
                                 : recording.kind == DemoRecordingKind::kParking
                                     ? RecordingKind::kParking
                                     : RecordingKind::kNormal;
                    entry.channel = channel == DemoChannel::kRear ? RecordingChannel::kRear
                                                                  : RecordingChannel::kFront;
                    // The fields of tm count years from 1900 and months from 0. The negative
                    // tm_isdst again leaves daylight saving to mktime.
                    std::tm tm{};
                    tm.tm_year = recording.start.year - 1900;
                    tm.tm_mon = recording.start.month - 1;
                    tm.tm_mday = recording.start.day;
                    tm.tm_hour = recording.start.hour;
                    tm.tm_min = recording.start.minute;
                    tm.tm_sec = recording.start.second;
                    tm.tm_isdst = -1;
                    // As the naming reads a name's start: the local clock's instant.
                    entry.startSeconds = static_cast<int64_t>(std::mktime(&tm));
                    entry.lengthMs = facts.lengthMs;
                    entry.sha256 = hash.FinishHex();
                    entry.channels = facts.channels;
                    entry.gpsStartMs = facts.gpsStartMs;
                    entry.importId = ImportIdOf(request.spec.seed, first / kDaysPerCard);
                    entry.card = DemoCard(request.spec.seed);
                    // The front entry alone carries the simplified track; the rear entry of the
                    // pair keeps an empty one.
                    if (channel == DemoChannel::kFront) {
                        entry.track = SimplifyTrack(facts.track);
                    }
                    entries.push_back(std::move(entry));
                }
            }
            return std::string();
        });
        if (!failure.empty()) {
            return failure;
        }
        ImportRecord import;
        import.id = ImportIdOf(request.spec.seed, first / kDaysPerCard);
        import.card = DemoCard(request.spec.seed);
        import.startedSeconds = ImportedAt(request.spec, end - 1);
        // Each card is one transaction, so its import record and its recordings become visible
        // together at Commit. The index is used from this thread only, after the workers have been
        // joined.
        if (!index->Begin(&error) || !index->AddImport(import, &error)) {
            return error;
        }
        for (int day = first; day < end; ++day) {
            for (const ArchivedRecording& entry : byDay[static_cast<size_t>(day - first)]) {
                if (!index->AddRecording(entry, &error)) {
                    // Takes back the import record and the recordings of this card added so far.
                    // Cards committed earlier stay in the index.
                    index->Rollback();
                    return error;
                }
                // The key is the archive folder, a slash and the relative path. The source below
                // looks up the paths it is asked for in exactly this form, so the two must change
                // together.
                dayOfPath[request.archive + "/" + entry.relativePath] = day;
                ++totals->files;
                totals->recordings += entry.channel == RecordingChannel::kFront ? 1 : 0;
            }
        }
        if (!index->Commit(&error)) {
            return error;
        }
        ++totals->imports;
    }
    // The trips read the telemetry a day at a time, in the order of the trips.
    int cachedDay = -1;
    std::map<std::string, std::vector<DemoTelemetryLine>> cached;
    // Answers requests for telemetry by planning the day again instead of keeping all lines of the
    // archive in memory. This relies on PlanDemoArchiveDay giving the same recordings for the same
    // spec and day as it did above. An unknown path yields false.
    const TelemetryLineSource source = [&](const std::string& path, const TelemetryLineSink& sink) {
        const auto day = dayOfPath.find(path);
        if (day == dayOfPath.end()) {
            return false;
        }
        // Only one day is held at a time. Requests that stay within a day cost one planning;
        // jumping back and forth between days would plan again at every change.
        if (day->second != cachedDay) {
            cached.clear();
            cachedDay = day->second;
            for (const DemoPlannedRecording& recording :
                 PlanDemoArchiveDay(request.spec, cachedDay)) {
                // Only front recordings are cached. The path of a rear recording is known to
                // dayOfPath but is not found here, so it yields false.
                cached[request.archive + "/" + ArchivePathOf(recording, DemoChannel::kFront)] =
                    DemoTelemetryLinesOf(recording.readings, recording.start,
                                         request.spec.recordingMs);
            }
        }
        const auto lines = cached.find(path);
        if (lines == cached.end()) {
            return false;
        }
        for (const DemoTelemetryLine& line : lines->second) {
            if (!sink(line.timeMs, line.text)) {
                break;
            }
        }
        return true;
    };
    const ArchiveTripSettings trips = ViewerArchiveTrips();
    // Runs after the last card is committed, so trips that continue from one card's days into the
    // next can be seen as a whole.
    if (!UpdateArchiveTrips(*index, request.archive, source, trips.rules, trips.thresholds,
                            &error)) {
        return error;
    }
    return {};
}

// The arguments are checked in full before PrepareFolder runs, so a mistyped command leaves no
// folder behind. A failure during the writing prints its sentence and returns 1 without a summary.
int Run(const std::vector<std::string>& args) {
    Request request;
    const std::string wrong = ReadRequest(args, &request);
    if (!wrong.empty()) {
        return ToolError(wrong);
    }
    const std::string unusable = PrepareFolder(request.archive);
    if (!unusable.empty()) {
        return ToolError(unusable);
    }
    const auto start = std::chrono::steady_clock::now();
    Totals totals;
    const std::string failure =
        request.indexOnly ? WriteIndexOnly(request, &totals) : WriteArchive(request, &totals);
    if (!failure.empty()) {
        std::fprintf(stderr, "tark810-tool: %s\n", failure.c_str());
        return 1;
    }
    JsonWriter json;
    json.BeginObject().Key("archive").String(request.archive);
    json.Key("seed").Uint(request.spec.seed).Key("days").Int(request.days);
    json.Key("index_only").Bool(request.indexOnly);
    json.Key("recordings").Uint(totals.recordings).Key("files").Uint(totals.files);
    json.Key("imports").Uint(totals.imports).Key("bytes").Uint(totals.bytes);
    json.Key("seconds").Double(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// A namespace-scope object, built at program start, that ties the command's name and help text to
// Run; nothing else in this file refers to Run.
const ToolCommandRegistration registration({
    "make-demo-archive",
    "make-demo-archive DIR --days N [--seed S] [--per-day K] [--first-day YYYY-MM-DD] "
    "[--index-only] [--jobs N]   write a demo archive: days of drives between towns as real "
    "recordings imported a week at a time (--index-only: the index alone, without media)",
    Run,
});

}  // namespace
