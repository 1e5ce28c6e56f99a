/*
 * Runs telemetry lines from a text file through the parser and prints what it holds after each,
 * one JSON object per line. The file is read whole and split into times and texts, and a malformed
 * line stops the command before anything is printed. A single parser then takes the lines in file
 * order, so the order of the lines can matter to the results.
 */
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json_writer.h"
#include "telemetry/t810_parser.h"
#include "tool_command.h"

namespace {

// Writes all three records whatever kind of line was parsed, so result and the two flags have to
// be read first to know which one the line concerns. Latitude and longitude are the parser's own
// figures, not converted to degrees.
void WriteResult(JsonWriter& json, int32_t result, const CT810Parser& parser) {
    json.BeginObject();
    json.Key("result").Int(result);
    json.Key("isSample").Int(parser.isSample);
    json.Key("isDateTime").Int(parser.isDateTime);
    json.Key("sample").BeginObject();
    json.Key("x").Int(parser.sample.x);
    json.Key("y").Int(parser.sample.y);
    json.Key("z").Int(parser.sample.z);
    json.Key("timeMs").Int(parser.sample.timeMs);
    json.EndObject();
    const CGps& fix = parser.fix;
    json.Key("fix").BeginObject();
    json.Key("year").Int(fix.year);
    json.Key("month").Int(fix.month);
    json.Key("day").Int(fix.day);
    json.Key("hour").Int(fix.hour);
    json.Key("minute").Int(fix.minute);
    json.Key("second").Int(fix.second);
    json.Key("valid").Int(fix.valid);
    json.Key("latitude").Float(fix.latitude);
    json.Key("longitude").Float(fix.longitude);
    json.Key("speedKmh").Float(fix.speedKmh);
    json.Key("course").Float(fix.course);
    json.Key("dateTime").Int(fix.dateTime);
    json.Key("timeMs").Int(fix.timeMs);
    json.EndObject();
    const CSpeedItem& record = parser.dateTimeRecord;
    json.Key("dateTimeRecord").BeginObject();
    json.Key("timeMs").Int(record.timeMs);
    json.Key("dateTime").Int(record.dateTime);
    json.Key("speed").Float(record.speed);
    json.Key("valid").Int(record.valid);
    json.EndObject();
    json.EndObject();
}

// Each input line is "timeMs<TAB>telemetry line"; the telemetry text is taken byte for byte
// up to the line feed, so lines with odd bytes reach the parser as a recording holds them.
int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return ToolError("usage: telemetry-lines FILE");
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        return ToolError("cannot open \"" + args[0] + "\".");
    }
    // The braces keep this from being taken for a function declaration. The views collected below
    // point into this string, so it must stay alive and unchanged until the last line is parsed.
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return ToolError("cannot read \"" + args[0] + "\".");
    }

    // Parse everything first, so that a bad line gives an error and no partial output.
    std::vector<std::pair<int32_t, std::string_view>> lines;
    size_t start = 0;
    int number = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // A last line without a line feed still counts. A file that does end in one gives no extra
        // empty line: for four bytes with the feed at index 3, start becomes 4 and the loop ends.
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string_view line(content.data() + start, end - start);
        start = end + 1;
        ++number;
        const size_t tab = line.find('\t');
        int32_t timeMs = 0;
        // A line without a tab is given a failed result by hand, so one test below covers both
        // kinds of error. Empty lines fall under this too.
        const auto parsed = tab == std::string_view::npos
                                ? std::from_chars_result{line.data(), std::errc::invalid_argument}
                                : std::from_chars(line.data(), line.data() + tab, timeMs);
        // The number must fill all the space before the tab: 12x stops early, and 3000000000 is
        // out of range for 32 bits. Negative times are accepted, but a leading space or plus sign
        // is not.
        if (parsed.ec != std::errc() || parsed.ptr != line.data() + tab) {
            return ToolError("line " + std::to_string(number) + " of \"" + args[0] +
                             "\" is not \"timeMs<TAB>text\" with timeMs a 32-bit integer.");
        }
        // Only the first tab separates; later ones belong to the text. The text may be empty,
        // because substr accepts a start equal to the length.
        lines.emplace_back(timeMs, line.substr(tab + 1));
    }

    // Each result goes out as it is made, so the output never waits in memory.
    CT810Parser parser;
    for (const auto& [timeMs, text] : lines) {
        const int32_t result = parser.ParseLine(timeMs, text);
        // A fresh writer for each line makes each object a document of its own.
        JsonWriter json;
        WriteResult(json, result, parser);
        json.Flush(stdout);
        std::fputc('\n', stdout);
    }
    // Write errors may show only once the buffer is flushed, so success is not reported before
    // this.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return ToolError("the output could not be written.");
    }
    return 0;
}

const ToolCommandRegistration registration({
    "telemetry-lines",
    "telemetry-lines FILE   parse \"timeMs<TAB>line\" telemetry lines, one JSON object each",
    Run,
});

}  // namespace
