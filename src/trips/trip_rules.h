#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Which recordings form one drive. The camera cuts a drive into recordings of a fixed length;
// front recordings that follow one another with a short gap are one trip. Event recordings
// are part of the drive they fall in (a camera may move the recording of an event out of the
// normal ones, or copy it), and parking recordings belong to the trip whose time they fall in,
// or stand alone.
//
// Times are milliseconds since 1970 UTC. Standard library only.

// Recording kinds as the name layout tells them.
enum TripRecordingKind { kTripNormal = 0, kTripEvent = 1, kTripParking = 2 };

// What is known of one recording when the trips are formed.
struct TripRecordingInput {
    int kind = kTripNormal;
    // The start the camera's clock gave it (its name); empty when the name carries none.
    std::optional<int64_t> nameStartMs;
    // The start by the first valid GPS fix of its telemetry (the fix's UTC instant less the
    // fix's time in the recording); empty when it has no valid fix or was not read.
    std::optional<int64_t> gpsStartMs;
    int64_t durationMs = 0;  // 0: not known yet
};

struct TripRules {
    // A recording continues the trip when it starts at most this long after the trip's end.
    int64_t gapMs = 10000;
    // The length of a recording whose duration is not known, when the card does not show how
    // long the camera cuts its recordings (a single recording, say).
    int64_t fallbackDurationMs = 60000;
};

struct TripMember {
    int input = 0;  // index into the inputs
    int kind = kTripNormal;
    int64_t startMs = 0;  // resolved start (see GroupIntoTrips)
    int64_t durationMs = 0;
    bool durationKnown = false;
    int64_t offsetMs = 0;  // from the trip's start
    int64_t EndMs() const { return startMs + durationMs; }
};

struct Trip {
    std::vector<TripMember> members;  // by start time
    bool hasStart = false;            // false: a recording whose time nobody knows
    int64_t startMs = 0;
    int64_t endMs = 0;
    int64_t DurationMs() const { return endMs - startMs; }
    int EventCount() const;
    // The member of input `input`, or -1.
    int MemberOf(int input) const;
    // The member playing at `tripOffsetMs` (the last one that started by then, the first one
    // before its start) and the offset inside it.
    int MemberAt(int64_t tripOffsetMs, int64_t* offsetInMember) const;
};

// Start times resolved for every input: the GPS start where there is one; otherwise the name's
// start moved by the camera clock's error as the nearest recording (in input order) with both
// shows it, so that a camera whose clock is off still lines up with the fixes of its other
// recordings; otherwise the name's start as it is.
std::vector<std::optional<int64_t>> ResolveStarts(const std::vector<TripRecordingInput>& inputs);

// How long the camera cuts its recordings: the most frequent step (in whole seconds) between
// the starts of consecutive normal recordings, taking steps up to 30 minutes; the rules'
// fallback when there is none.
int64_t NominalDurationMs(const std::vector<std::optional<int64_t>>& starts,
                          const std::vector<TripRecordingInput>& inputs, const TripRules& rules);

// The trips of the inputs, by start. Normal and event recordings chain while each starts at
// most `gapMs` after the end of the trip so far; then each parking recording joins the first
// trip it falls in (from `gapMs` before its start to `gapMs` after its end), or makes a trip
// of its own. Recordings without any start make a trip each, after the others, in input
// order. A recording of unknown duration counts the nominal duration.
std::vector<Trip> GroupIntoTrips(const std::vector<TripRecordingInput>& inputs,
                                 const TripRules& rules);
