/*
 * Writes a recording's telemetry lines to stdout as JSON, CSV or GPX, or hands over to the trip
 * command when the arguments ask for a trip. Each line goes from the track reader through the scan
 * limits to the parser, whose fields the writers read before the next line is parsed. JSON and CSV
 * keep lines the parser could not use, marked "ignored", while GPX takes valid GPS fixes alone.
 * Output is finished and flushed before read failures and cuts are reported, and those messages
 * stay out of the data.
 */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text_codec.h"
#include "json_writer.h"
#include "read_failure.h"
#include "reports/gpx_writer.h"
#include "telemetry/gps.h"
#include "telemetry/t810_parser.h"
#include "telemetry/telemetry_scan_limits.h"
#include "telemetry/telemetry_track_reader.h"
#include "telemetry_trip.h"
#include "tool_command.h"

namespace {

enum class Format { kJson, kCsv, kGpx };

// The order of the tests matters: a line that was not parsed is "ignored" whatever the parser's
// flags say, and "gps" is what remains when neither flag is set. The writers below test in the
// same order, so the kind and the filled fields agree.
const char* KindOf(const CT810Parser& parser, int parsed) {
    if (!parsed)
        return "ignored";
    if (parser.isSample)
        return "gsensor";
    if (parser.isDateTime)
        return "datetime";
    return "gps";
}

// Quotes the text for CSV and doubles each quote inside it, so a"b becomes "a""b". Commas and line
// breaks within the quotes then do not split the row.
std::string CsvField(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The format must hold exactly one conversion for a double: 12.5 with "%.2f" gives "12.50". Text
// beyond 63 characters would be cut off.
std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The line's bytes in hex, when the line itself cannot be written as it is: the text then
// carries U+FFFD where a byte was not UTF-8, and the bytes are still there to be had.
std::string RawHex(const std::string& line) {
    if (ToValidUtf8(line) == line)
        return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(line.size() * 2);
    // Read as unsigned so that the shift gives an index from 0 to 15. The byte 0xE9 becomes "e9";
    // as a signed char it could be negative and point before the table.
    for (unsigned char c : line) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Writes one object whose keys depend on the kind of line. An ignored line has only timeMs, kind
// and line, and lineHex is added just when RawHex has something to give.
void WriteJsonLine(std::FILE* out, int timeMs, const std::string& line, const CT810Parser& parser,
                   int parsed) {
    JsonWriter json;
    json.BeginObject();
    json.Key("timeMs").Int(timeMs);
    json.Key("kind").String(KindOf(parser, parsed));
    if (parsed && parser.isSample) {
        json.Key("x").Int(parser.sample.x);
        json.Key("y").Int(parser.sample.y);
        json.Key("z").Int(parser.sample.z);
    } else if (parsed && parser.isDateTime) {
        json.Key("dateTime").Int(parser.dateTimeRecord.dateTime);
        json.Key("speedKmh").Float(parser.dateTimeRecord.speed);
    } else if (parsed) {
        json.Key("valid").Bool(parser.fix.valid != 0);
        json.Key("latitude").Double(NmeaToDegrees(parser.fix.latitude / 100.0));
        json.Key("longitude").Double(NmeaToDegrees(parser.fix.longitude / 100.0));
        json.Key("speedKmh").Float(parser.fix.speedKmh);
        json.Key("course").Float(parser.fix.course);
        json.Key("dateTime").Int(parser.fix.dateTime);
    }
    json.Key("line").String(line);
    if (const std::string hex = RawHex(line); !hex.empty())
        json.Key("lineHex").String(hex);
    json.EndObject();
    json.Flush(out);
}

void WriteCsvLine(std::FILE* out, int timeMs, const std::string& line, const CT810Parser& parser,
                  int parsed) {
    // timeMs, kind, x, y, z, valid, latitude, longitude, speedKmh, dateTime, line, lineHex
    std::vector<std::string> fields(12);
    // The positions follow the header printed by Run, so a new column must be added in both
    // places. Fields that do not apply stay empty and keep their commas: a sample of 1, 2, 3 at 40
    // ms starts 40,gsensor,1,2,3 and then has five empty fields before the line.
    fields[0] = std::to_string(timeMs);
    fields[1] = KindOf(parser, parsed);
    if (parsed && parser.isSample) {
        fields[2] = std::to_string(parser.sample.x);
        fields[3] = std::to_string(parser.sample.y);
        fields[4] = std::to_string(parser.sample.z);
    } else if (parsed && parser.isDateTime) {
        // Speed and time share columns 8 and 9 with the GPS rows, so either kind of line can be
        // read from the same place.
        fields[8] = Number(parser.dateTimeRecord.speed, "%.2f");
        fields[9] = std::to_string(parser.dateTimeRecord.dateTime);
    } else if (parsed) {
        fields[5] = std::to_string(parser.fix.valid);
        fields[6] = Number(NmeaToDegrees(parser.fix.latitude / 100.0), "%.7f");
        fields[7] = Number(NmeaToDegrees(parser.fix.longitude / 100.0), "%.7f");
        fields[8] = Number(parser.fix.speedKmh, "%.2f");
        fields[9] = std::to_string(parser.fix.dateTime);
    }
    fields[10] = CsvField(ToValidUtf8(line));
    fields[11] = RawHex(line);
    std::string row;
    for (size_t k = 0; k < fields.size(); ++k)
        row += (k ? "," : "") + fields[k];
    row += '\n';
    // Written by length and not as a C string, so a zero byte inside a telemetry line does not cut
    // the row short.
    std::fwrite(row.data(), 1, row.size(), out);
}

int Run(const std::vector<std::string>& args) {
    // Must come first, because the loop below would refuse the trip form's own options as unknown.
    if (AsksForTrip(args)) {
        return RunTripTelemetry(args);
    }
    std::string path;
    Format format = Format::kJson;
    bool all = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format") {
            // A --format without a value becomes an empty string, which matches no format and ends
            // in the same message as a wrong one.
            const std::string value = i + 1 < args.size() ? args[++i] : "";
            if (value == "json")
                format = Format::kJson;
            else if (value == "csv")
                format = Format::kCsv;
            else if (value == "gpx")
                format = Format::kGpx;
            else
                return ToolError("--format needs json, csv or gpx.");
        } else if (args[i] == "--all") {
            all = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return ToolError("unknown option \"" + args[i] + "\".");
        } else if (path.empty()) {
            path = args[i];
        } else {
            return ToolError("only one recording may be given.");
        }
    }
    if (path.empty())
        return ToolError("usage: telemetry RECORDING [--format json|csv|gpx] [--all]");
    struct stat info {};
    // Folders, pipes and devices are refused here, before the reader tries to open them.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return ToolError("\"" + path + "\" cannot be read.");
    CTelemetryTrackReader reader;
    if (!reader.OpenFile(path)) {
        if (reader.ReadFailed())
            return ToolError(ReadFailureSentence(path, reader.ReadFailed()));
        return ToolError("\"" + path + "\" is not a recording with a telemetry track.");
    }

    // Each line goes out as it is read, so the output never waits in memory.
    std::FILE* out = stdout;
    if (format == Format::kJson)
        std::fputs("[", out);
    else if (format == Format::kCsv)
        std::fputs("timeMs,kind,x,y,z,valid,latitude,longitude,speedKmh,dateTime,line,lineHex\n",
                   out);
    else
        std::fputs(
            GpxHeader(std::filesystem::path(path).filename().string(), "tark810-tool").c_str(),
            out);
    // One parser serves the whole track. Its fields hold the result of the latest ParseLine, so
    // each line must be written out before the next is parsed.
    CT810Parser parser;
    CTelemetryScanLimits limits(all);
    bool first = true;
    char buffer[CTextParser::kLineBufferSize];
    while (limits.MayRead()) {
        // size goes in as the room in the buffer and comes back as the length of the line, so it
        // has to be reset on every pass.
        int size = sizeof buffer, timeMs = 0;
        const int result = reader.ReadLine(buffer, &size, &timeMs);
        if (!limits.Count(result))
            break;
        // Some results are neither a line nor the end. They have already been shown to the limits
        // and are skipped here without any output.
        if (result != CTelemetryTrackReader::kLine)
            continue;
        const std::string line(buffer, static_cast<size_t>(size));
        const int parsed = parser.ParseLine(timeMs, line);
        if (format == Format::kJson) {
            // The separator goes before each object and not after it, so the last one is not
            // followed by a comma, which JSON forbids.
            std::fputs(first ? "\n" : ",\n", out);
            WriteJsonLine(out, timeMs, line, parser, parsed);
        } else if (format == Format::kCsv) {
            WriteCsvLine(out, timeMs, line, parser, parsed);
        } else if (parsed && !parser.isSample && !parser.isDateTime && parser.fix.valid) {
            std::fputs(GpxTrackPoint(parser.fix).c_str(), out);
        }
        first = false;
    }
    // With no line written, the opening bracket is closed at once and the output is "[]", still a
    // valid empty array.
    if (format == Format::kJson)
        std::fputs(first ? "]\n" : "\n]\n", out);
    else if (format == Format::kGpx)
        std::fputs(GpxFooter().c_str(), out);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush. ferror also
    // catches a write that failed earlier in the loop.
    if (std::fflush(out) != 0 || std::ferror(out))
        return ToolError("the output could not be written.");
    // What was written is the track up to where the disk failed, not the whole track.
    if (reader.ReadFailed())
        return ToolError(ReadFailureSentence(path, reader.ReadFailed()));
    // A cut is a notice and not a failure: it goes to stderr and the command still returns 0. If
    // both the limits and the reader were cut, only the limits are mentioned.
    if (limits.Cut())
        std::fprintf(stderr,
                     "tark810-tool: the telemetry was cut after %d lines, at the viewer's limit of "
                     "%d samples; --all reads on.\n",
                     limits.Lines(), CTelemetryScanLimits::kMaxSamples);
    else if (reader.Cut())
        std::fprintf(stderr,
                     "tark810-tool: the telemetry was cut after %d lines: the recording's tables "
                     "ask for more than the file holds.\n",
                     limits.Lines());
    return 0;
}

// Built at program start like any namespace-scope object. One entry covers both forms of the
// command, since Run itself chooses between a recording and a trip.
const ToolCommandRegistration registration({
    "telemetry",
    "telemetry RECORDING [--format json|csv|gpx] [--all] | FOLDER --trip N [--skin PACK] "
    "[--gap S]   the recording's telemetry lines, parsed, within the viewer's limits (--all: "
    "every line), or the telemetry of the folder's trip N",
    Run,
});

}  // namespace
