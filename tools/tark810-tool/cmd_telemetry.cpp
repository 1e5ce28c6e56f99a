#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "json_writer.h"
#include "playback/telemetry_track_reader.h"
#include "reports/gpx_writer.h"
#include "telemetry/gps.h"
#include "telemetry/t810_parser.h"
#include "telemetry_trip.h"
#include "tool_command.h"

namespace {

enum class Format { kJson, kCsv, kGpx };

const char* KindOf(const CT810Parser& parser, int parsed) {
    if (!parsed)
        return "ignored";
    if (parser.isSample)
        return "gsensor";
    if (parser.isDateTime)
        return "datetime";
    return "gps";
}

std::string CsvField(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string JsonLine(int timeMs, const std::string& line, const CT810Parser& parser, int parsed) {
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
    json.EndObject();
    return json.Text();
}

std::string CsvLine(int timeMs, const std::string& line, const CT810Parser& parser, int parsed) {
    // timeMs, kind, x, y, z, valid, latitude, longitude, speedKmh, dateTime, line
    std::vector<std::string> fields(11);
    fields[0] = std::to_string(timeMs);
    fields[1] = KindOf(parser, parsed);
    if (parsed && parser.isSample) {
        fields[2] = std::to_string(parser.sample.x);
        fields[3] = std::to_string(parser.sample.y);
        fields[4] = std::to_string(parser.sample.z);
    } else if (parsed && parser.isDateTime) {
        fields[8] = Number(parser.dateTimeRecord.speed, "%.2f");
        fields[9] = std::to_string(parser.dateTimeRecord.dateTime);
    } else if (parsed) {
        fields[5] = std::to_string(parser.fix.valid);
        fields[6] = Number(NmeaToDegrees(parser.fix.latitude / 100.0), "%.7f");
        fields[7] = Number(NmeaToDegrees(parser.fix.longitude / 100.0), "%.7f");
        fields[8] = Number(parser.fix.speedKmh, "%.2f");
        fields[9] = std::to_string(parser.fix.dateTime);
    }
    fields[10] = CsvField(line);
    std::string row;
    for (size_t k = 0; k < fields.size(); ++k)
        row += (k ? "," : "") + fields[k];
    return row;
}

int Run(const std::vector<std::string>& args) {
    if (AsksForTrip(args)) {
        return RunTripTelemetry(args);
    }
    std::string path;
    Format format = Format::kJson;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format") {
            const std::string value = i + 1 < args.size() ? args[++i] : "";
            if (value == "json")
                format = Format::kJson;
            else if (value == "csv")
                format = Format::kCsv;
            else if (value == "gpx")
                format = Format::kGpx;
            else
                return ToolError("--format needs json, csv or gpx.");
        } else if (!args[i].empty() && args[i][0] == '-') {
            return ToolError("unknown option \"" + args[i] + "\".");
        } else if (path.empty()) {
            path = args[i];
        } else {
            return ToolError("only one recording may be given.");
        }
    }
    if (path.empty())
        return ToolError("usage: telemetry RECORDING [--format json|csv|gpx]");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return ToolError("\"" + path + "\" cannot be read.");
    CTelemetryTrackReader reader;
    if (!reader.OpenFile(path))
        return ToolError("\"" + path + "\" is not a recording with a telemetry track.");

    CT810Parser parser;
    std::string out;
    if (format == Format::kJson)
        out = "[\n";
    else if (format == Format::kCsv)
        out = "timeMs,kind,x,y,z,valid,latitude,longitude,speedKmh,dateTime,line\n";
    std::vector<CGps> track;
    bool first = true;
    char buffer[CTextParser::kLineBufferSize];
    for (;;) {
        int size = sizeof buffer, timeMs = 0;
        if (reader.ReadLine(buffer, &size, &timeMs) != CTelemetryTrackReader::kLine)
            break;
        const std::string line(buffer, static_cast<size_t>(size));
        const int parsed = parser.ParseLine(timeMs, line);
        if (format == Format::kJson) {
            out += (first ? "" : ",\n") + JsonLine(timeMs, line, parser, parsed);
        } else if (format == Format::kCsv) {
            out += CsvLine(timeMs, line, parser, parsed) + "\n";
        } else if (parsed && !parser.isSample && !parser.isDateTime && parser.fix.valid) {
            track.push_back(parser.fix);
        }
        first = false;
    }
    if (format == Format::kJson)
        out += first ? "]\n" : "\n]\n";
    else if (format == Format::kGpx)
        out = GpxDocument(track, std::filesystem::path(path).filename().string(), "tark810-tool");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

const ToolCommandRegistration registration({
    "telemetry",
    "telemetry RECORDING [--format json|csv|gpx] | FOLDER --trip N [--skin PACK] [--gap S]   "
    "the recording's telemetry lines, parsed, or the telemetry of the folder's trip N",
    Run,
});

}  // namespace
