/*
 * Lists the trips of a folder as one JSON document, under the command name "trips". Run fills a
 * request from the arguments, has the folder loaded by it, writes out the rules in force and then
 * calls WriteTrip for each trip. WriteTrip computes the trip's statistics and writes its figures,
 * its recordings and its moments, with the instants going through WriteTimes. The text is gathered
 * in one JsonWriter and printed at the end, so a failed load prints no partial document.
 */
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <vector>

#include "card_trips.h"
#include "json_writer.h"
#include "path_json.h"
#include "recordings/file_name_bytes.h"
#include "recordings/recording_trips.h"
#include "reports/fix_at.h"
#include "reports/gpx_writer.h"
#include "tool_command.h"
#include "trips/trip_statistics.h"

namespace {

constexpr const char* kUsage =
    "usage: trips FOLDER [--names-only] [--skin PACK] [--gap S] [--braking G] "
    "[--acceleration G] [--cornering G]";

// Any kind that is neither an event nor parking falls to "N".
const char* KindLetterOf(int kind) {
    return kind == kTripEvent ? "E" : (kind == kTripParking ? "P" : "N");
}

// Local and UTC texts of an instant in ms; floor division keeps times before 1970 right. A
// trip without any start has no instant to name: its texts are null, not the clock's zero.
void WriteTimes(JsonWriter& json, const char* prefix, int64_t ms, bool timed) {
    // Integer division rounds towards zero, which would put -1 ms into second 0. Here -1 gives
    // -(1000 / 1000) = -1, -1000 gives -(1999 / 1000) = -1, and -1001 gives -(2000 / 1000) = -2.
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    // The number is written for an untimed trip too; only the two texts turn null, so the set of
    // keys stays the same.
    json.Key(std::string(prefix) + "_ms").Int(ms);
    if (!timed) {
        json.Key(std::string(prefix) + "_local").Null();
        json.Key(std::string(prefix) + "_utc").Null();
        return;
    }
    json.Key(std::string(prefix) + "_local").String(LocalTimeText(seconds, "%Y-%m-%d %H:%M:%S"));
    json.Key(std::string(prefix) + "_utc").String(IsoUtcText(seconds));
}

// `number` is only printed; the trip itself comes as a reference. The statistics get the request's
// thresholds and gap, the same values that Run writes under "rules", so the output shows what its
// figures rest on.
void WriteTrip(JsonWriter& json, int number, const Trip& trip, const CardTrips& card,
               const CardTripsRequest& request) {
    const std::vector<const RecordingTelemetry*> telemetry = MemberTelemetry(trip, card.telemetry);
    const TripStatistics stats =
        ComputeTripStatistics(trip, telemetry, request.thresholds, request.rules.gapMs);
    json.BeginObject();
    json.Key("number").Int(number);
    json.Key("timed").Bool(trip.hasStart);
    WriteTimes(json, "start", stats.startMs, trip.hasStart);
    WriteTimes(json, "end", stats.endMs, trip.hasStart);
    json.Key("duration_ms").Int(stats.durationMs);
    json.Key("distance_m").Double(stats.distanceM);
    json.Key("top_speed_kmh").Double(stats.topSpeedKmh);
    json.Key("average_moving_speed_kmh").Double(stats.averageMovingSpeedKmh);
    json.Key("event_count").Int(stats.eventCount);
    json.Key("fix_count").Int(stats.fixCount);

    json.Key("recordings").BeginArray();
    for (const TripMember& member : trip.members) {
        // member.input is a position in the card's lists, and inputs and paths share it: both must
        // keep the same order.
        const TripRecordingInput& input = card.inputs[static_cast<size_t>(member.input)];
        const QString& path = card.paths.at(member.input);
        json.BeginObject();
        json.Key("name").String(ShownPath(QFileInfo(path).fileName()).toStdU16String());
        WritePathField(json, "path", path);
        json.Key("kind").String(KindLetterOf(member.kind));
        // The GPS start is named whenever there is one, even if the file name gave a start too.
        json.Key("start_from")
            .String(input.gpsStartMs ? "gps" : (input.nameStartMs ? "name" : "none"));
        // Whether the texts are written hangs on the trip, not on this recording: a recording with
        // "none" above still gets its times in a trip that has a start.
        WriteTimes(json, "start", member.startMs, trip.hasStart);
        json.Key("offset_ms").Int(member.offsetMs);
        json.Key("duration_ms").Int(member.durationMs);
        json.Key("duration_known").Bool(member.durationKnown);
        json.EndObject();
    }
    json.EndArray();

    json.Key("moments").BeginArray();
    for (const TripMoment& moment : stats.moments) {
        // The way to the file takes two steps: moment.member is a position in this trip's members,
        // and that member's input is the position in the card's paths.
        const TripMember& member = trip.members[static_cast<size_t>(moment.member)];
        json.BeginObject();
        json.Key("kind").String(MomentKindName(moment.kind));
        json.Key("recording")
            .String(ShownPath(QFileInfo(card.paths.at(member.input)).fileName()).toStdU16String());
        json.Key("offset_ms").Int(moment.offsetMs);
        json.Key("trip_offset_ms").Int(moment.tripOffsetMs);
        // The instant is the trip's start plus the offset in the trip, not the offset in the
        // recording: start 1000000 and trip offset 65000 give 1065000.
        WriteTimes(json, "time", stats.startMs + moment.tripOffsetMs, trip.hasStart);
        // A moment that stands for an event recording is written without a peak, so readers must
        // treat "peak_g" as optional.
        if (moment.kind != MomentKind::kEventRecording) {
            json.Key("peak_g").Double(moment.peakG);
        }
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

int Run(const std::vector<std::string>& args) {
    CardTripsRequest request;
    // --names-only takes no value, so the index stays where it is and there is no error to report.
    // The other options of the usage line are left to ReadTripArguments.
    const int status = ReadTripArguments(args, kUsage, &request, [&](size_t* i, int*) {
        if (args[*i] != "--names-only") {
            return false;
        }
        request.readTelemetry = false;
        return true;
    });
    if (status != 0) {
        return status;
    }
    CardTrips card;
    if (const int status = LoadCardTripsForCommand(request, kUsage, &card)) {
        return status;
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("folder").String(ShownPath(card.root).toStdU16String());
    // Lets a script tell trips that have no fixes from a run in which the telemetry was not read.
    json.Key("telemetry_read").Bool(request.readTelemetry);
    json.Key("rules").BeginObject();
    json.Key("gap_ms").Int(request.rules.gapMs);
    json.Key("braking_g").Double(request.thresholds.brakingG);
    json.Key("acceleration_g").Double(request.thresholds.accelerationG);
    json.Key("cornering_g").Double(request.thresholds.corneringG);
    json.EndObject();
    json.Key("trips").BeginArray();
    for (size_t t = 0; t < card.trips.size(); ++t) {
        // Numbers start at 1, as `telemetry FOLDER --trip N` expects them. That command forms the
        // trips anew, so a number fits there only when the options that shape trips, such as
        // --gap, are the same.
        WriteTrip(json, static_cast<int>(t) + 1, card.trips[t], card, request);
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// Its constructor puts the command into the table while the module is being loaded, before
// RunToolCommand looks for a name.
const ToolCommandRegistration registration({
    "trips",
    "trips FOLDER [--names-only] [--skin PACK] [--gap S] [--braking G] [--acceleration G] "
    "[--cornering G]   the recordings' trips with their figures and moments",
    Run,
});

}  // namespace
