/*
 * Prints the telemetry of one trip of a folder on standard output, as JSON or as a GPX document.
 * RunTripTelemetry reads the arguments, has the folder's trips loaded, and only then checks the
 * wanted number, because the count of trips is unknown before. Both formats work from the same
 * list of telemetry per trip member and take their fixes from TripTrack. A failed step returns its
 * status before either format is written.
 */
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_trips.h"
#include "json_writer.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_trips.h"
#include "reports/gpx_writer.h"
#include "telemetry_trip.h"
#include "tool_command.h"
#include "trips/trip_statistics.h"

namespace {

constexpr const char* kUsage =
    "usage: telemetry FOLDER --trip N [--format json|gpx] [--skin PACK] [--gap S]";

// `telemetry` runs parallel to trip.members: entry m belongs to member m and may be null. The
// "recording" numbers in the output are such positions, counted from 0.
void WriteJson(const CardTrips& card, int number, const Trip& trip,
               const std::vector<const RecordingTelemetry*>& telemetry) {
    JsonWriter json;
    json.BeginObject();
    json.Key("folder").String(card.root.toStdU16String());
    json.Key("trip").Int(number);
    json.Key("start_ms").Int(trip.startMs);
    json.Key("duration_ms").Int(trip.DurationMs());
    json.Key("recordings").BeginArray();
    for (const TripMember& member : trip.members) {
        json.BeginObject();
        // member.input indexes the card's list of paths, not the trip's members, so it differs
        // from the position in this array.
        json.Key("name").String(
            ShownPath(QFileInfo(card.paths.at(member.input)).fileName()).toStdU16String());
        json.Key("offset_ms").Int(member.offsetMs);
        json.Key("duration_ms").Int(member.durationMs);
        json.EndObject();
    }
    json.EndArray();
    // Samples in trip time; a stretch that two recordings share is listed from each.
    json.Key("samples").BeginArray();
    for (size_t m = 0; m < trip.members.size(); ++m) {
        // A member without telemetry adds no samples but still counts in m, so "recording" keeps
        // matching the "recordings" array above.
        if (telemetry[m] == nullptr) {
            continue;
        }
        for (const GSensorSample& s : telemetry[m]->samples) {
            json.BeginObject();
            json.Key("recording").Int(static_cast<int64_t>(m));
            // Sample times count from their recording's start. In a member that begins 60000 ms
            // into the trip, a sample at 250 ms is listed at 60250.
            json.Key("trip_ms").Int(trip.members[m].offsetMs + s.timeMs);
            json.Key("x").Int(s.x);
            json.Key("y").Int(s.y);
            json.Key("z").Int(s.z);
            json.EndObject();
        }
    }
    json.EndArray();
    json.Key("fixes").BeginArray();
    for (const TripFix& fix : TripTrack(trip, telemetry)) {
        json.BeginObject();
        json.Key("recording").Int(fix.member);
        // Fixes carry an instant on the clock of trip.startMs, unlike samples, so the start is
        // subtracted instead of an offset added: 1002500 in a trip that starts at 1000000 gives
        // 2500.
        json.Key("trip_ms").Int(fix.atMs - trip.startMs);
        json.Key("utc").String(IsoUtcText(fix.fix.dateTime));
        json.Key("latitude").Double(NmeaToDegrees(fix.fix.latitude / 100.0));
        json.Key("longitude").Double(NmeaToDegrees(fix.fix.longitude / 100.0));
        json.Key("speed_kmh").Float(fix.fix.speedKmh);
        json.Key("course").Float(fix.fix.course);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
}

}  // namespace

// Looks for the exact word anywhere in the list and checks nothing about its value;
// RunTripTelemetry does that.
bool AsksForTrip(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--trip") != args.end();
}

// Call it only with a --trip among the arguments, as AsksForTrip tells: `number` starts at 0, and
// the trip is later taken at number - 1.
int RunTripTelemetry(const std::vector<std::string>& args) {
    CardTripsRequest request;
    long number = 0;
    bool gpx = false;
    // False leaves an argument to ReadTripArguments; true means it was handled here, value
    // included. An error travels through `bad`, not through the return value.
    const int status = ReadTripArguments(args, kUsage, &request, [&](size_t* i, int* bad) {
        if (args[*i] != "--trip" && args[*i] != "--format") {
            return false;
        }
        // Must be settled before the next line moves the index on, since args[*i] is the option's
        // value from then on.
        const bool trip = args[*i] == "--trip";
        // A missing value becomes an empty text, which both checks below reject. Otherwise the
        // index moves onto the value, so that it is not taken for an argument of its own.
        const std::string value = *i + 1 < args.size() ? args[++*i] : "";
        if (trip) {
            char* end = nullptr;
            number = std::strtol(value.c_str(), &end, 10);
            // The whole value must be a number from 1 up: "3x" stops at the x, and "0" and "-1"
            // are too small. One too large for a long comes back as LONG_MAX and fails the check
            // against the count of trips.
            if (value.empty() || *end != '\0' || number < 1) {
                *bad = ToolError("--trip needs the number of a trip, 1 for the first.");
            }
        } else if (value != "json" && value != "gpx") {
            *bad = ToolError("--format with --trip needs json or gpx.");
        } else {
            gpx = value == "gpx";
        }
        return true;
    });
    if (status != 0) {
        return status;
    }
    CardTrips card;
    if (const int status = LoadCardTripsForCommand(request, kUsage, &card)) {
        return status;
    }
    // The number is at least 1 here, so the cast cannot turn a negative one into a huge one. With
    // 4 trips, 4 passes and takes index 3, while 5 ends in the error.
    if (static_cast<size_t>(number) > card.trips.size()) {
        return ToolError("the folder has " + std::to_string(card.trips.size()) +
                         " trips; there is no trip " + std::to_string(number) + ".");
    }
    // A reference into `card`, which therefore has to live until the output is done.
    const Trip& trip = card.trips[static_cast<size_t>(number - 1)];
    const std::vector<const RecordingTelemetry*> telemetry = MemberTelemetry(trip, card.telemetry);
    if (gpx) {
        // GPX gets the bare fixes: the member and the trip time that TripFix adds are dropped.
        std::vector<CGps> track;
        for (const TripFix& fix : TripTrack(trip, telemetry)) {
            track.push_back(fix.fix);
        }
        // The folder's last name part and the number: trip 2 of /media/card/DCIM is named "DCIM
        // trip 2".
        const std::string name = PathBytes(ShownPath(QFileInfo(card.root).fileName())) + " trip " +
                                 std::to_string(number);
        const std::string out = GpxDocument(track, name, "tark810-tool");
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    WriteJson(card, static_cast<int>(number), trip, telemetry);
    return 0;
}
