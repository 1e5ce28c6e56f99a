// The trips of a card and the clip's telemetry are computed from what its recordings hold:
// starts, lengths and telemetry lines of any value and order. The input is text, one line
// each:
//   "@K S D"   a new recording: kind K (0 normal, 1 event, 2 parking), the start its name gave
//              in seconds since 1970 ("-" for none) and the length the player measured in ms
//   "T|text"   a telemetry line of the recording at T ms
//   "!G"       the trip rules' gap in ms
// Every figure must stay finite, every moment inside its trip and every readout bounded.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/clip_telemetry.h"
#include "export/export_plan.h"
#include "trips/recording_telemetry.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

// The clip telemetry's file reader belongs to the media library, which this build lacks; the
// lines are handed in with SetLines instead.
bool ReadTelemetryFileLines(const std::string&,
                            const std::function<bool(int32_t, std::string_view)>&) {
    return false;
}

namespace {

struct FuzzRecording {
    TripRecordingInput input;
    std::vector<TelemetryLine> lines;
};

int64_t Number(std::string_view text, bool* ok) {
    std::string copy(text.substr(0, 24));
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    *ok = end != copy.c_str() && errno == 0;
    return value;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<FuzzRecording> recordings;
    TripRules rules;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        bool ok = false;
        if (!line.empty() && line[0] == '@') {
            FuzzRecording recording;
            std::string_view rest = line.substr(1);
            recording.input.kind = rest.empty() ? 0 : (rest[0] - '0') % 3;
            if (recording.input.kind < 0) {
                recording.input.kind = 0;
            }
            rest.remove_prefix(std::min<size_t>(rest.size(), 2));
            const int64_t start = Number(rest, &ok);
            // A name gives at most a nine-digit year's seconds.
            if (ok && std::llabs(start) < int64_t{1} << 45) {
                recording.input.nameStartMs = start * 1000;
            }
            const size_t blank = rest.find(' ');
            if (blank != std::string_view::npos) {
                // The player measures lengths in ns of a signed 64-bit clock.
                recording.input.durationMs = std::clamp<int64_t>(
                    Number(rest.substr(blank + 1), &ok), 0, INT64_MAX / 1000000);
            }
            recordings.push_back(std::move(recording));
            continue;
        }
        if (!line.empty() && line[0] == '!') {
            rules.gapMs = std::clamp<int64_t>(Number(line.substr(1), &ok), 0, 86400000);
            continue;
        }
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            continue;
        }
        if (recordings.empty()) {
            recordings.emplace_back();
        }
        // The track reader hands out times from 0 to INT32_MAX ms.
        const int64_t timeMs = std::clamp<int64_t>(Number(line.substr(0, bar), &ok), 0, INT32_MAX);
        recordings.back().lines.push_back({timeMs, std::string(line.substr(bar + 1))});
    }
    if (recordings.size() > 64) {
        recordings.resize(64);
    }

    std::vector<TripRecordingInput> inputs;
    std::vector<RecordingTelemetry> telemetry;
    std::vector<ClipRecording> clipRecordings;
    for (size_t i = 0; i < recordings.size(); ++i) {
        const FuzzRecording& recording = recordings[i];
        const TelemetryLineSource source = [&](const std::string&, const TelemetryLineSink& sink) {
            for (const TelemetryLine& line : recording.lines) {
                if (!sink(static_cast<int32_t>(line.timeMs), line.text)) {
                    break;
                }
            }
            return true;
        };
        telemetry.push_back(ReadRecordingTelemetry(source, "recording"));
        TripRecordingInput input = recording.input;
        // As the list refines what the names gave (RefineTripInput, which needs Qt).
        input.gpsStartMs = GpsStartMs(telemetry.back());
        if (input.durationMs <= 0) {
            input.durationMs = TelemetrySpanMs(telemetry.back());
        }
        inputs.push_back(input);
        clipRecordings.push_back({std::to_string(i), ""});
    }

    const std::vector<Trip> trips = GroupIntoTrips(inputs, rules);
    size_t members = 0;
    for (const Trip& trip : trips) {
        members += trip.members.size();
        std::vector<const RecordingTelemetry*> memberTelemetry;
        for (const TripMember& member : trip.members) {
            memberTelemetry.push_back(&telemetry[static_cast<size_t>(member.input)]);
        }
        const TripStatistics stats =
            ComputeTripStatistics(trip, memberTelemetry, MomentThresholds(), rules.gapMs);
        Check(std::isfinite(stats.distanceM) && stats.distanceM >= 0);
        Check(std::isfinite(stats.topSpeedKmh) && stats.topSpeedKmh >= 0);
        Check(std::isfinite(stats.averageMovingSpeedKmh) && stats.averageMovingSpeedKmh >= 0);
        Check(stats.durationMs >= 0);
        for (const TripMoment& moment : stats.moments) {
            Check(moment.member >= 0 && static_cast<size_t>(moment.member) < trip.members.size());
            Check(std::isfinite(moment.peakG));
        }
        int64_t inMember = 0;
        const int at = trip.MemberAt(stats.durationMs / 2, &inMember);
        Check(at >= 0 && static_cast<size_t>(at) < trip.members.size());
    }
    Check(members == inputs.size());

    for (const FuzzRecording& recording : recordings) {
        ClipTelemetry clip;
        clip.SetLines(recording.lines);
        for (const int64_t ms : {int64_t{0}, int64_t{999}, int64_t{5000}, int64_t{INT32_MAX},
                                 recording.lines.empty() ? 0 : recording.lines.back().timeMs}) {
            const OverlayReadout readout = clip.ReadoutAt(ms, ClipTelemetry::kMph);
            Check(readout.speed.size() <= 16 && readout.position.size() <= 64);
            Check(readout.trace.size() <= clip.Lines().size());
        }
        std::vector<TelemetryLine> rebased;
        clip.AppendRebased(0, INT32_MAX, 0, &rebased);
        Check(rebased.size() <= clip.Lines().size());
    }

    if (!recordings.empty()) {
        ClipPlan plan;
        std::string error;
        const RecordingDuration duration = [&](const std::string& path) {
            const size_t i = std::strtoul(path.c_str(), nullptr, 10);
            return i < inputs.size() ? inputs[i].durationMs : 0;
        };
        if (PlanClip(clipRecordings, recordings.size() / 2, -rules.gapMs, rules.gapMs * 3, duration,
                     &plan, &error)) {
            for (const ClipSegment& segment : plan.segments) {
                Check(segment.inMs >= 0 && segment.outMs > segment.inMs);
            }
        }
    }
    return 0;
}
