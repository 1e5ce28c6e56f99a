/*
 * Turns a folder of recordings into trips for the trip commands. ReadTripArguments fills a request
 * from the command line; LoadCardTrips then scans the folder, sorts the paths, derives an input
 * from each name, refines it with telemetry and groups the inputs. Paths, inputs and telemetry are
 * parallel lists, so the sort has to come before the other two are built. A failure travels up as
 * a sentence, which ToolError turns into the command's exit status.
 */
#include "card_trips.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "read_failure.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_scan.h"
#include "recordings/recording_trips.h"
#include "telemetry/telemetry_file_lines.h"
#include "tool_command.h"
#include "viewer_naming.h"
#include "viewer_skin.h"

namespace {

// Asks the system with the path's raw bytes. stat follows links, so a link to a folder counts as
// one; any failure of the call counts as no folder.
bool IsFolderAt(const QString& path) {
    struct stat info {};
    return ::stat(PathBytes(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Accepts a number only when the whole text is one: "5x" stops strtod at the x and is refused, as
// are "nan" and "inf". Both limits are allowed values. On failure *value keeps what it had.
bool ReadNumber(const std::string& text, double low, double high, double* value) {
    if (text.empty()) {
        return false;
    }
    // strtod sets errno on a range error but does not clear it, so an old value would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

// The card is usable only after true: a telemetry failure returns with the paths and inputs
// already filled but no trips grouped.
bool LoadCardTrips(const CardTripsRequest& request, CardTrips* card, std::string* error) {
    // The folder's own bytes, so that a name that is no UTF-8 is reached too.
    const QString root = PathFromBytes(request.folder);
    if (!IsFolderAt(root)) {
        *error = "\"" + request.folder + "\" is not a folder.";
        return false;
    }
    ViewerNaming naming;
    if (!LoadViewerNaming(request.pack, &naming, error)) {
        return false;
    }
    card->root = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    card->paths = ScanForRecordings(card->root, naming.videoExt, naming.layout);
    card->paths.Sort();
    card->inputs = TripInputsFromNames(card->paths, naming.layout);
    // Each recording gets an entry even when telemetry is not asked for, so an index into the
    // paths stays valid here.
    card->telemetry.assign(card->inputs.size(), RecordingTelemetry());
    if (request.readTelemetry) {
        for (size_t i = 0; i < card->inputs.size(); ++i) {
            const std::string path = PathBytes(card->paths.at(static_cast<int>(i)));
            // A new one for each file. The reader returns telemetry only, so the lambda carries a
            // read error out through this variable.
            CTelemetryTrackReader::ReadFailure failure;
            card->telemetry[i] = ReadRecordingTelemetry(
                [&failure](const std::string& file, const TelemetryLineSink& sink) {
                    return ReadTelemetryFileLinesWithFailure(file, sink, &failure);
                },
                path);
            // Figures from part of a recording would pass for the trip's own.
            if (failure) {
                *error = ReadFailureSentence(
                    PathBytes(ShownPath(card->paths.at(static_cast<int>(i)))), failure);
                return false;
            }
            RefineTripInput(&card->inputs[i], card->telemetry[i]);
        }
    }
    card->trips = GroupIntoTrips(card->inputs, request.rules);
    return true;
}

int LoadCardTripsForCommand(const CardTripsRequest& request, const char* usage, CardTrips* card) {
    if (request.folder.empty()) {
        return ToolError(usage);
    }
    std::string error;
    return LoadCardTrips(request, card, &error) ? 0 : ToolError(error);
}

namespace {

// True means that the argument was one of the shared options, not that its value was good; a bad
// value also returns true, with *error set. *i is left on the value, and the caller's loop steps
// past it.
bool TakeTripOption(const std::vector<std::string>& args, size_t* i, CardTripsRequest* request,
                    std::string* error) {
    // Bound to the element itself, so the messages below still name the option after *i has moved
    // on to its value.
    const std::string& name = args[*i];
    double* target = nullptr;
    double gapSeconds = 0;
    if (name == "--braking") {
        target = &request->thresholds.brakingG;
    } else if (name == "--acceleration") {
        target = &request->thresholds.accelerationG;
    } else if (name == "--cornering") {
        target = &request->thresholds.corneringG;
    } else if (name == "--gap") {
        target = &gapSeconds;
    } else if (name != "--skin") {
        return false;
    }
    if (*i + 1 >= args.size()) {
        *error = name + " needs a value.";
        return true;
    }
    const std::string& value = args[++*i];
    if (target == nullptr) {
        request->pack = value;
        return true;
    }
    // Thresholds in g, the gap in seconds (up to a day).
    const double high = target == &gapSeconds ? 86400 : 16;
    if (!ReadNumber(value, 0, high, target)) {
        *error = name + " needs a number from 0 to " + std::to_string(static_cast<int>(high)) + ".";
        return true;
    }
    // The gap goes through a local because the rules hold whole milliseconds: 90.5 seconds becomes
    // 90500.
    if (target == &gapSeconds) {
        request->rules.gapMs = static_cast<int64_t>(std::llround(gapSeconds * 1000));
    }
    return true;
}

}  // namespace

int ReadTripArguments(const std::vector<std::string>& args, const char* usage,
                      CardTripsRequest* request,
                      const std::function<bool(size_t* i, int* status)>& own) {
    // Without --gap the trips are the viewer's: its user's gap setting holds.
    request->rules.gapMs = int64_t{ViewerSkinDefaults().GapSeconds()} * 1000;
    // The order decides who gets an argument: the shared options, then the command's own, and only
    // then the folder. A second folder, or an unclaimed argument that starts with a dash, ends in
    // the usage.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        int status = 0;
        if (TakeTripOption(args, &i, request, &error)) {
            if (!error.empty()) {
                return ToolError(error);
            }
        } else if (own(&i, &status)) {
            if (status != 0) {
                return status;
            }
        } else if (request->folder.empty() && !args[i].empty() && args[i][0] != '-') {
            request->folder = args[i];
        } else {
            return ToolError(usage);
        }
    }
    return 0;
}
