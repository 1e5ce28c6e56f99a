/*
 * Turns command-line options into a DemoCardSpec, has WriteDemoCard create the card's files and
 * prints their list as JSON. The parsers check the whole text and its range before a value is
 * used, and Run stops at the first bad option, so nothing is written to disk until the entire
 * command line has been accepted.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_card.h"
#include "json_writer.h"
#include "tool_command.h"

namespace {

// Accepts fractions and converts to whole milliseconds: "0.5" gives 30000. "0.017" is 1.02 seconds
// and passes, while "0.016" is 0.96 and fails. The upper limit of 1440 minutes is 86400000 ms,
// which fits an int.
bool ParseMinutes(const std::string& text, int* ms) {
    errno = 0;
    char* end = nullptr;
    const double minutes = std::strtod(text.c_str(), &end);
    if (text.empty() || errno || *end != '\0' || !std::isfinite(minutes) || minutes * 60 < 1 ||
        minutes > 24 * 60) {
        return false;
    }
    *ms = static_cast<int>(std::lround(minutes * 60000.0));
    return true;
}

// Both limits are inclusive, and the range is tested while the number is still a long, so the cast
// cannot cut it.
bool ParseInt(const std::string& text, int low, int high, int* value) {
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol stops at its terminator, which would pass as a
    // complete number.
    if (text.empty() || errno || *end != '\0' || v < low || v > high) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

// Splits "320x180" at the first x or X. The evenness tests come last because they read the values
// the two ParseInt calls have just stored. A refused size may leave one or both outputs changed,
// so the caller must not go on with them.
bool ParseSize(const std::string& text, int* width, int* height) {
    const size_t x = text.find_first_of("xX");
    return x != std::string::npos && ParseInt(text.substr(0, x), 16, 7680, width) &&
           ParseInt(text.substr(x + 1), 16, 4320, height) && *width % 2 == 0 && *height % 2 == 0;
}

int Run(const std::vector<std::string>& args) {
    // The sizes and length set here hold unless an option replaces them; the frame rate keeps the
    // default of DemoCardSpec.
    DemoCardSpec spec;
    spec.recordingMs = 6000;
    spec.width = 320;
    spec.height = 180;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--minutes") {
            if (!hasValue || !ParseMinutes(args[++i], &spec.recordingMs)) {
                return ToolError("--minutes needs a length from one second (0.017) to 1440.");
            }
        } else if (arg == "--size") {
            if (!hasValue || !ParseSize(args[++i], &spec.width, &spec.height)) {
                return ToolError("--size needs WIDTHxHEIGHT with even numbers, at most 7680x4320.");
            }
        } else if (arg == "--fps") {
            if (!hasValue || !ParseInt(args[++i], 1, 120, &spec.fps)) {
                return ToolError("--fps needs a frame rate from 1 to 120.");
            }
        } else if (arg == "--uhd-h265") {
            spec.uhdRecording = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return ToolError("unknown option \"" + arg + "\".");
        } else if (spec.root.empty()) {
            spec.root = arg;
        } else {
            return ToolError("only one folder may be given.");
        }
    }
    if (spec.root.empty()) {
        return ToolError(
            "usage: make-demo-card DIR [--minutes N] [--size WxH] [--fps N] [--uhd-h265]");
    }
    DemoCardResult result;
    std::string error;
    if (!WriteDemoCard(spec, &result, &error)) {
        std::fprintf(stderr, "tark810-tool: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::absolute(spec.root, ec);
    JsonWriter json;
    json.BeginObject();
    // If the absolute path cannot be formed, the folder is reported as it was typed. The card is
    // already written by then, so this does not fail the run.
    json.Key("root").String(ec ? spec.root : root.lexically_normal().string());
    json.Key("recordings").Int(result.recordings);
    json.Key("files").BeginArray();
    for (const std::string& file : result.files) {
        json.String(file);
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// The unnamed namespace lets each command file use the names registration and Run, and lets this
// ParseSize differ from the one of the format command.
const ToolCommandRegistration registration({
    "make-demo-card",
    "make-demo-card DIR [--minutes N] [--size WxH] [--fps N] [--uhd-h265]   write a demo memory "
    "card (--uhd-h265: and a 4K H.265 front with a 1080p rear)",
    Run,
});

}  // namespace
