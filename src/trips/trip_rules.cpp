/*
 * Turns a list of recordings into trips, working on the values passed in and keeping no state
 * between calls. GroupIntoTrips first resolves the starts, then derives the nominal length from
 * them, and after that chains the drives, places the parking recordings and appends those without
 * a start. AddMember widens a trip while it is being filled; Finish orders its members and sets
 * their offsets once its start can no longer move. MemberAt relies on that order and those
 * offsets, so it is meant for finished trips.
 */
#include "trips/trip_rules.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>

namespace {

// A longer step between two starts counts as a break in the driving and says nothing about the
// recording length.
constexpr int64_t kLongestStepMs = 30 * 60 * 1000;

// Rounded to the nearest whole second, so that steps of 59.9 s and 60.1 s count alike.
int64_t WholeSeconds(int64_t ms) {
    // The division truncates, so this rounds correctly for the positive steps it is given. A step
    // under 500 ms becomes 0, which NominalDurationMs passes over.
    return (ms + 500) / 1000;
}

// Normal and event recordings are the drive; a camera may move the recording in which an
// event happened out of the normal ones, so the event fills the drive's gap.
bool Drives(int kind) {
    return kind != kTripParking;
}

// The first member sets both bounds, as a minimum against the default 0 would pin the start to
// 1970. The end is a maximum because a later start can still end earlier, as with a short event
// inside a longer recording. Offsets are left to Finish.
void AddMember(Trip& trip, const TripMember& member) {
    if (trip.members.empty()) {
        trip.startMs = member.startMs;
        trip.endMs = member.EndMs();
    } else {
        trip.startMs = std::min(trip.startMs, member.startMs);
        trip.endMs = std::max(trip.endMs, member.EndMs());
    }
    trip.members.push_back(member);
}

// Has to run after the last AddMember: a parking recording at 95000 joining a trip that began at
// 100000 moves the start, and the first drive's offset becomes 5000 instead of 0. Members with
// equal starts keep the order they were added in, drives before parking.
void Finish(Trip& trip) {
    std::stable_sort(
        trip.members.begin(), trip.members.end(),
        [](const TripMember& a, const TripMember& b) { return a.startMs < b.startMs; });
    for (TripMember& member : trip.members) {
        member.offsetMs = member.startMs - trip.startMs;
    }
}

}  // namespace

int Trip::EventCount() const {
    return static_cast<int>(std::count_if(
        members.begin(), members.end(), [](const TripMember& m) { return m.kind == kTripEvent; }));
}

// The result is a position in `members`, which follows start time, and not an input index.
int Trip::MemberOf(int input) const {
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].input == input) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Later matches overwrite earlier ones, so among overlapping recordings of the same rank the one
// that started last wins. With a normal recording at 0 to 60000 and an event at 50000 lasting
// 30000, offset 55000 gives the normal one, and 65000 gives the event at 15000 inside it.
int Trip::MemberAt(int64_t tripOffsetMs, int64_t* offsetInMember) const {
    if (members.empty()) {
        return -1;
    }
    // The normal recordings carry the drive; an event or parking recording is chosen where no
    // normal one plays, and between recordings the one that played last.
    int normalInside = -1;
    int anyInside = -1;
    int startedBefore = -1;
    for (size_t i = 0; i < members.size() && members[i].offsetMs <= tripOffsetMs; ++i) {
        const TripMember& m = members[i];
        startedBefore = static_cast<int>(i);
        // The end is exclusive: at 60000 a recording of 0 to 60000 is over and its successor
        // plays.
        if (tripOffsetMs < m.offsetMs + m.durationMs) {
            anyInside = static_cast<int>(i);
            if (m.kind == kTripNormal) {
                normalInside = static_cast<int>(i);
            }
        }
    }
    int chosen = normalInside >= 0 ? normalInside : (anyInside >= 0 ? anyInside : startedBefore);
    // Reached for an offset before the first member, that is, a negative one in a finished trip.
    if (chosen < 0) {
        chosen = 0;
    }
    const TripMember& m = members[static_cast<size_t>(chosen)];
    // In a pause the offset stops at the last millisecond of the chosen recording. The inner
    // maximum keeps the upper bound at 0 for a zero duration, as clamp needs ordered bounds.
    if (offsetInMember != nullptr) {
        *offsetInMember = std::clamp<int64_t>(tripOffsetMs - m.offsetMs, 0,
                                              std::max<int64_t>(m.durationMs - 1, 0));
    }
    return chosen;
}

std::vector<std::optional<int64_t>> ResolveStarts(const std::vector<TripRecordingInput>& inputs) {
    const int n = static_cast<int>(inputs.size());
    std::vector<std::optional<int64_t>> starts(inputs.size());
    // The clock error shown by each recording that has both starts; the nearest one counts.
    std::vector<int> witnesses;
    // Collected in ascending index order, which the binary search below depends on.
    for (int i = 0; i < n; ++i) {
        if (inputs[static_cast<size_t>(i)].gpsStartMs &&
            inputs[static_cast<size_t>(i)].nameStartMs) {
            witnesses.push_back(i);
        }
    }
    for (int i = 0; i < n; ++i) {
        const TripRecordingInput& in = inputs[static_cast<size_t>(i)];
        if (in.gpsStartMs) {
            starts[static_cast<size_t>(i)] = in.gpsStartMs;
            continue;
        }
        if (!in.nameStartMs) {
            continue;
        }
        int64_t error = 0;
        if (!witnesses.empty()) {
            // The first witness at or after i, and the one before it; the closer one wins,
            // the earlier on a tie.
            const auto after = std::lower_bound(witnesses.begin(), witnesses.end(), i);
            // With witnesses 2 and 8, recording 5 is three away from both and takes 2, while
            // recording 6 takes 8.
            int nearest;
            if (after == witnesses.end()) {
                nearest = witnesses.back();
            } else if (after == witnesses.begin()) {
                nearest = *after;
            } else {
                const int before = *(after - 1);
                nearest = (i - before) <= (*after - i) ? before : *after;
            }
            const TripRecordingInput& w = inputs[static_cast<size_t>(nearest)];
            // GPS time less camera time: a clock five minutes slow gives +300000, which is added
            // to the name's start.
            error = *w.gpsStartMs - *w.nameStartMs;
        }
        starts[static_cast<size_t>(i)] = *in.nameStartMs + error;
    }
    return starts;
}

int64_t NominalDurationMs(const std::vector<std::optional<int64_t>>& starts,
                          const std::vector<TripRecordingInput>& inputs, const TripRules& rules) {
    std::vector<int64_t> normal;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Event recordings may be copies laid over the drive: only the normal ones show the
        // camera's step.
        if (inputs[i].kind == kTripNormal && starts[i]) {
            normal.push_back(*starts[i]);
        }
    }
    // Input order need not be time order, and steps make sense between neighbours in time only.
    // Starts at 0, 60, 120 and 300 s give the steps 60, 60 and 180, so 60 s wins.
    std::sort(normal.begin(), normal.end());
    std::map<int64_t, int> steps;  // whole seconds -> how often
    for (size_t i = 1; i < normal.size(); ++i) {
        const int64_t step = normal[i] - normal[i - 1];
        // Two recordings with the same start give a step of 0, which is no length.
        if (step > 0 && step <= kLongestStepMs) {
            ++steps[WholeSeconds(step)];
        }
    }
    int64_t best = 0;
    int bestCount = 0;
    for (const auto& [seconds, count] : steps) {
        if (seconds > 0 && count > bestCount) {  // ties: the shorter step, met first
            best = seconds;
            bestCount = count;
        }
    }
    return bestCount > 0 ? best * 1000 : rules.fallbackDurationMs;
}

std::vector<Trip> GroupIntoTrips(const std::vector<TripRecordingInput>& inputs,
                                 const TripRules& rules) {
    const std::vector<std::optional<int64_t>> starts = ResolveStarts(inputs);
    const int64_t nominal = NominalDurationMs(starts, inputs, rules);
    auto memberOf = [&](int i) {
        const TripRecordingInput& in = inputs[static_cast<size_t>(i)];
        TripMember m;
        m.input = i;
        m.kind = in.kind;
        // The 0 stands in for a missing start and is used just for the startless recordings at the
        // end.
        m.startMs = starts[static_cast<size_t>(i)].value_or(0);
        m.durationKnown = in.durationMs > 0;
        m.durationMs = m.durationKnown ? in.durationMs : nominal;
        return m;
    };

    std::vector<int> timed;
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
        if (starts[static_cast<size_t>(i)]) {
            timed.push_back(i);
        }
    }
    std::stable_sort(timed.begin(), timed.end(), [&](int a, int b) {
        return *starts[static_cast<size_t>(a)] < *starts[static_cast<size_t>(b)];
    });

    std::vector<Trip> trips;
    for (int i : timed) {
        if (!Drives(inputs[static_cast<size_t>(i)].kind)) {
            continue;
        }
        const TripMember member = memberOf(i);
        // Starts come in ascending order, so the last trip is the one a recording can continue.
        // With a trip ending at 60000 and a gap of 10000, a start at 70000 continues it and 70001
        // opens a new one.
        if (trips.empty() || member.startMs - trips.back().endMs > rules.gapMs) {
            trips.emplace_back();
            trips.back().hasStart = true;
        }
        AddMember(trips.back(), member);
    }
    // Fixes the search range to the driving trips, so that parking recordings standing alone do
    // not attract one another.
    const size_t drives = trips.size();
    for (int i : timed) {
        if (Drives(inputs[static_cast<size_t>(i)].kind)) {
            continue;
        }
        const TripMember member = memberOf(i);
        // The iterators are taken anew on each turn, because push_back below may move the trips. A
        // parking recording that joined earlier has widened its trip, and the next one is measured
        // against the wider range.
        auto home = std::find_if(trips.begin(), trips.begin() + static_cast<std::ptrdiff_t>(drives),
                                 [&](const Trip& trip) {
                                     return member.EndMs() >= trip.startMs - rules.gapMs &&
                                            member.startMs <= trip.endMs + rules.gapMs;
                                 });
        if (home != trips.begin() + static_cast<std::ptrdiff_t>(drives)) {
            AddMember(*home, member);
        } else {
            Trip alone;
            alone.hasStart = true;
            AddMember(alone, member);
            trips.push_back(alone);
        }
    }
    for (Trip& trip : trips) {
        Finish(trip);
    }
    // Lone parking trips were appended behind the drives, and a joined parking recording may have
    // moved a trip's start forward or back in the order.
    std::stable_sort(trips.begin(), trips.end(),
                     [](const Trip& a, const Trip& b) { return a.startMs < b.startMs; });
    // Appended after the sort, since their start of 0 would otherwise put them first. `hasStart`
    // stays false to tell that 0 from a real time.
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
        if (!starts[static_cast<size_t>(i)]) {
            Trip unknown;
            AddMember(unknown, memberOf(i));
            unknown.startMs = 0;
            unknown.endMs = unknown.members.front().durationMs;
            Finish(unknown);
            trips.push_back(unknown);
        }
    }
    return trips;
}
