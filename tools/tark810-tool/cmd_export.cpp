// export: cuts a time range of a recording, or of the consecutive recordings of its folder,
// into one MP4 with the chosen layout, the telemetry overlay and the telemetry track.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "export/clip_exporter.h"
#include "export/export_plan.h"
#include "json_writer.h"
#include "playback/recording_source.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_scan.h"
#include "tool_command.h"
#include "viewer_naming.h"

namespace {

constexpr const char* kUsage =
    "usage: export RECORDING|FOLDER --from T --to T [--layout front|rear|inset|side-by-side] "
    "[--no-overlay] [--unit kmh|mph] [--encoder auto|x264|openh264] [--overwrite] "
    "[--skin PACK] OUT.mp4";
// The limit for probing one file, not for the whole command, which may probe several files.
constexpr int kProbeTimeoutMs = 5000;
// 128 plus the number of SIGINT, the status shells give for a command ended by Ctrl-C. A cancel by
// SIGTERM returns it as well.
constexpr int kCancelledStatus = 130;

// Set by the signal handler and handed to ExportClip by address, which is how a signal reaches the
// running export.
std::atomic<bool> interrupted{false};

// Does no more than set the flag, since very little may be done inside a signal handler.
void OnInterrupt(int) {
    interrupted.store(true);
}

// The command line as parsed. The optional members tell "not given" from a value: the two times
// are required, while a missing layout is chosen later from the recordings.
struct Arguments {
    std::string input;
    std::string output;
    std::optional<int64_t> fromMs;
    std::optional<int64_t> toMs;
    std::optional<ExportLayout> layout;
    bool overlay = true;
    int unit = ClipTelemetry::kKmh;
    ExportVideoEncoder encoder = ExportVideoEncoder::kAuto;
    bool overwrite = false;
    std::string pack;
};

// Empty on success, else the sentence to report.
std::string ParseArguments(const std::vector<std::string>& args, Arguments* parsed) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value and moves the loop past it, so that it is
        // not read again as an option or a file. False when the option stands last.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--from" || arg == "--to") {
            if (!value(&text)) {
                return arg + " needs a time.";
            }
            const std::optional<int64_t> ms = ParseClipTime(text);
            if (!ms) {
                return "\"" + text + "\" is not a time (seconds, m:ss or h:mm:ss).";
            }
            (arg == "--from" ? parsed->fromMs : parsed->toMs) = ms;
        } else if (arg == "--layout") {
            if (!value(&text) || !ExportLayoutFromName(text)) {
                return "--layout needs front, rear, inset or side-by-side.";
            }
            parsed->layout = ExportLayoutFromName(text);
        } else if (arg == "--no-overlay") {
            parsed->overlay = false;
        } else if (arg == "--unit") {
            if (!value(&text) || (text != "kmh" && text != "mph")) {
                return "--unit needs kmh or mph.";
            }
            parsed->unit = text == "mph" ? ClipTelemetry::kMph : ClipTelemetry::kKmh;
        } else if (arg == "--encoder") {
            if (!value(&text) || (text != "auto" && text != "x264" && text != "openh264")) {
                return "--encoder needs auto, x264 or openh264.";
            }
            parsed->encoder = text == "x264"       ? ExportVideoEncoder::kX264
                              : text == "openh264" ? ExportVideoEncoder::kOpenH264
                                                   : ExportVideoEncoder::kAuto;
        } else if (arg == "--overwrite") {
            parsed->overwrite = true;
        } else if (arg == "--skin") {
            if (!value(&parsed->pack)) {
                return "--skin needs a skin pack.";
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option \"" + arg + "\".";
        } else {
            positional.push_back(arg);
        }
    }
    // Both files and both times are required, and the caller relies on it: it reads the two times
    // without testing them again. Whether the range makes sense is not decided here.
    if (positional.size() != 2 || !parsed->fromMs || !parsed->toMs) {
        return kUsage;
    }
    parsed->input = positional[0];
    parsed->output = positional[1];
    return {};
}

// The recordings of the input's folder in the order the camera wrote them, each with its rear
// file, and the index of the input among them (0 for a folder).
bool ConsecutiveRecordings(const Arguments& args, ViewerNaming& names,
                           std::vector<ClipRecording>* recordings, size_t* anchor,
                           std::string* error) {
    // The input's own bytes: a card may hold names that are no UTF-8.
    struct stat info {};
    // stat follows a symbolic link, so a link to a recording or to a folder is accepted like its
    // target.
    const bool exists = ::stat(args.input.c_str(), &info) == 0;
    const bool folderGiven = exists && S_ISDIR(info.st_mode);
    if (!folderGiven && !(exists && S_ISREG(info.st_mode))) {
        *error = "\"" + args.input + "\" is neither a recording nor a folder.";
        return false;
    }
    QString given = PathFromBytes(args.input);
    // Made absolute because the path is compared as text with those of the scan below. From
    // /home/u, "card/a.mp4" becomes "/home/u/card/a.mp4".
    if (!given.startsWith(QLatin1Char('/'))) {
        given = QDir::currentPath() + QLatin1Char('/') + given;
    }
    // Takes out "..", "." and doubled slashes, which would spoil the comparison. Symbolic links
    // are not resolved.
    const QString self = QDir::cleanPath(given);
    const auto folderOf = [](const QString& path) { return path.left(path.lastIndexOf('/')); };
    const QString folder = folderGiven ? self : folderOf(self);
    CSortStringArray found = ScanForRecordings(folder, names.videoExt, names.layout);
    // The sorted order is the order in which the clip joins the recordings, and the anchor is an
    // index into it.
    found.Sort();
    *anchor = 0;
    // A folder has no recording of its own to look for, so it counts as found from the start.
    bool seen = folderGiven;
    for (const QString& path : found) {
        if (folderOf(QDir::cleanPath(path)) != folder) {
            continue;  // recordings of other folders (another kind) do not continue this one
        }
        // The size before the recording is added is the index it is about to get. Entries of other
        // folders were skipped above, so they do not shift it.
        if (!folderGiven && QDir::cleanPath(path) == self) {
            *anchor = recordings->size();
            seen = true;
        }
        // ParsePath leaves its result in the layout object and RearPath reads it from there, so
        // the two calls belong together and in this order for each path.
        names.layout.ParsePath(path);
        const QString rear = names.layout.RearPath();
        // The derived rear path counts when such a file exists and is not the front file itself.
        // Otherwise the rear stays empty, which stands for no separate rear file throughout this
        // command.
        recordings->push_back({PathBytes(path), IsFileAtPath(rear) && rear != path
                                                    ? PathBytes(rear)
                                                    : std::string()});
    }
    if (!seen) {
        // A file the camera's naming does not know (an exported clip, say) is taken alone.
        recordings->clear();
        recordings->push_back({PathBytes(self), std::string()});
    }
    // Only a folder can end up empty here, since a single file has been added either by the loop
    // or on its own.
    if (recordings->empty()) {
        *error = "\"" + args.input + "\" holds no recordings.";
        return false;
    }
    return true;
}

// Prints one line for each change of the percentage, however often the exporter reports. The last
// value is kept in a static, which suits the one export a run makes.
void PrintProgress(int64_t doneMs, int64_t totalMs) {
    static int last = -1;
    // Multiplied before dividing, as whole numbers: 4500 of 60000 ms gives 450000 / 60000 = 7. A
    // total of 0 shows as 0% instead of dividing by it.
    const int percent = totalMs > 0 ? static_cast<int>(doneMs * 100 / totalMs) : 0;
    if (percent != last) {
        last = percent;
        std::fprintf(stderr, "export: %d%% (%.1f of %.1f s)\n", percent, doneMs / 1000.0,
                     totalMs / 1000.0);
    }
}

// Gathers the recordings, plans the segments, then exports them. The steps that may fail on bad
// input come before the signals are taken over, so until then Ctrl-C simply ends the program.
int Run(const std::vector<std::string>& argv) {
    Arguments args;
    if (const std::string problem = ParseArguments(argv, &args); !problem.empty()) {
        return ToolError(problem);
    }
    ViewerNaming names;
    std::string error;
    if (!LoadViewerNaming(args.pack, &names, &error)) {
        return ToolError(error);
    }
    std::vector<ClipRecording> recordings;
    size_t anchor = 0;
    if (!ConsecutiveRecordings(args, names, &recordings, &anchor, &error)) {
        return ToolError(error);
    }
    ClipPlan plan;
    // Lets PlanClip ask for the length of a recording by its path. One that cannot be probed in
    // time counts as 0 ms long.
    const auto duration = [](const std::string& path) -> int64_t {
        RecordingLayout layout;
        return CRecordingSource::Probe(path, kProbeTimeoutMs, &layout) ? layout.durationMs : 0;
    };
    if (!PlanClip(recordings, anchor, *args.fromMs, *args.toMs, duration, &plan, &error)) {
        return ToolError(error);
    }

    ExportOptions options;
    // Made absolute, so the path printed at the end does not depend on the folder the command was
    // started in.
    options.outputPath =
        QFileInfo(QString::fromStdString(args.output)).absoluteFilePath().toStdString();
    options.overlay = args.overlay;
    options.speedUnit = args.unit;
    options.encoder = args.encoder;
    options.overwrite = args.overwrite;
    bool anyRear = false;
    for (const ClipSegment& segment : plan.segments) {
        RecordingLayout layout;
        // A rear picture is either a file of its own or a second video stream within the front
        // file. The probe comes last because it opens the file, and it is skipped once a rear
        // picture has been found.
        anyRear = anyRear || !segment.rear.empty() ||
                  (CRecordingSource::Probe(segment.front, kProbeTimeoutMs, &layout) &&
                   layout.videoCount > 1);
    }
    // Without a choice the clip looks as the viewer shows the recording.
    options.layout =
        args.layout.value_or(anyRear ? ExportLayout::kRearInset : ExportLayout::kFront);

    // Ctrl-C cancels: the clip is then not left half written under its name.
    std::signal(SIGINT, OnInterrupt);
    // A plain kill takes the same way out as Ctrl-C.
    std::signal(SIGTERM, OnInterrupt);
    const ExportResult result = ExportClip(plan, options, PrintProgress, &interrupted);
    // The default handling returns once the export is over, as nothing reads the flag any more and
    // a signal would otherwise go unheeded.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (!result.ok) {
        std::fprintf(stderr, "tark810-tool: %s\n", result.error.c_str());
        // A cancelled export has its own status, so a script can tell it from a failed one.
        return result.cancelled ? kCancelledStatus : 1;
    }

    JsonWriter json;
    json.BeginObject();
    json.Key("output").String(result.outputPath);
    json.Key("layout").String(ExportLayoutName(options.layout));
    json.Key("overlay").Bool(options.overlay);
    json.Key("durationMs").Int(result.durationMs);
    json.Key("frames").Int(result.frames);
    json.Key("width").Int(result.size.width);
    json.Key("height").Int(result.size.height);
    // The rate is a fraction, and the cast keeps the division from being done in whole numbers:
    // 30000 / 1001 gives 29.97 and not 29.
    json.Key("fps").Double(double(result.fpsNumerator) / result.fpsDenominator);
    json.Key("sound").Bool(result.sound);
    json.Key("telemetryLines").Int(result.telemetryLines);
    json.Key("videoEncoder").String(result.videoEncoder);
    json.Key("audioEncoder").String(result.audioEncoder);
    json.Key("segments").BeginArray();
    // Taken from the result, not from the plan, so the list is the exporter's own account of the
    // clip.
    for (const ClipSegment& segment : result.segments) {
        json.BeginObject();
        json.Key("recording").String(segment.front);
        json.Key("rear").String(segment.rear);
        json.Key("fromMs").Int(segment.inMs);
        json.Key("toMs").Int(segment.outMs);
        json.EndObject();
    }
    json.EndArray();
    // A damaged recording: the clip holds the readable part of the range.
    if (!result.leftOut.empty()) {
        // The key is there only when something was left out, so a reader has to allow for its
        // absence.
        json.Key("leftOut").BeginArray();
        for (const ClipLeftOut& part : result.leftOut) {
            json.BeginObject();
            json.Key("recording").String(part.recording);
            json.Key("fromMs").Int(part.fromMs);
            json.Key("toMs").Int(part.toMs);
            json.EndObject();
        }
        json.EndArray();
        // The notice goes to standard error, which keeps standard output a single JSON object. The
        // status is still 0, so a script learns of the gap from the key above.
        std::fprintf(stderr, "export: %s\n", result.notice.c_str());
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// The option list in this help text repeats kUsage, so a change to the options has to be made in
// both.
const ToolCommandRegistration registration({
    "export",
    "export RECORDING|FOLDER --from T --to T [--layout front|rear|inset|side-by-side] "
    "[--no-overlay] [--unit kmh|mph] [--encoder auto|x264|openh264] [--overwrite] [--skin PACK] "
    "OUT.mp4   cut a clip of a range, across the folder's consecutive recordings, with the "
    "telemetry overlay and track",
    Run,
});

}  // namespace
