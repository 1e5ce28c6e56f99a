/*
 * Checks how recordings are grouped into trips and how a trip finds the recording at a given time,
 * using made-up cards instead of real files. Each test writes its card as short Rec rows in
 * seconds, Inputs turns them into the millisecond inputs of GroupIntoTrips, and the trips that
 * come back are compared with expected values. Shape reduces trips to input indexes, so the
 * grouping table can state a whole result as nested lists. The tests share constants and helpers
 * but no changing state.
 */
#include "trips/trip_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Milliseconds per second, 64 bits wide so that products with the int seconds of a Rec do not
// overflow.
constexpr int64_t kS = 1000;
// 2026-03-14 08:30:00 UTC, a base for the synthetic cards.
constexpr int64_t kBase = 1773477000LL * kS;

// Rows are filled by position, so reordering these fields would change the meaning of the cards
// below. An empty optional means no such time, while 0 means exactly kBase.
struct Rec {
    int kind = kTripNormal;
    std::optional<int> name;  // seconds after kBase by the camera's clock
    std::optional<int> gps;   // seconds after kBase by the first fix
    int seconds = 0;          // duration, 0 unknown
};

// Keeps the order of the rows, since the expected results name recordings by their index here.
std::vector<TripRecordingInput> Inputs(const std::vector<Rec>& recs) {
    std::vector<TripRecordingInput> inputs;
    for (const Rec& r : recs) {
        TripRecordingInput in;
        in.kind = r.kind;
        // Tests for presence, not value: a name of 0 still sets a start time.
        if (r.name) {
            in.nameStartMs = kBase + *r.name * kS;
        }
        if (r.gps) {
            in.gpsStartMs = kBase + *r.gps * kS;
        }
        in.durationMs = r.seconds * kS;
        inputs.push_back(in);
    }
    return inputs;
}

// The trips as lists of input indexes, each in trip order.
std::vector<std::vector<int>> Shape(const std::vector<Trip>& trips) {
    // Order is kept at both levels, so comparing shapes also checks the sequence of trips and of
    // members.
    std::vector<std::vector<int>> shape;
    for (const Trip& trip : trips) {
        std::vector<int> members;
        for (const TripMember& m : trip.members) {
            members.push_back(m.input);
        }
        shape.push_back(members);
    }
    return shape;
}

TEST(TripRulesTest, GroupsByTheGapAfterEachTripsEnd) {
    auto n = [](int name, int seconds = 0) {
        return Rec{kTripNormal, name, std::nullopt, seconds};
    };
    auto g = [](int name, int gps, int seconds = 0) {
        return Rec{kTripNormal, name, gps, seconds};
    };
    auto e = [](int name) { return Rec{kTripEvent, name, std::nullopt, 0}; };
    auto p = [](int name) { return Rec{kTripParking, name, std::nullopt, 0}; };
    // Expected trips list input indexes in time order: starts of 120, 0 and 60 s give {1, 2, 0}.
    // For the threshold rows, count 60 s per recording: the second ends at 120 s, so a start at
    // 130 s is a 10 s gap and joins, while 131 s splits.
    const struct {
        const char* what;
        std::vector<Rec> recs;
        std::vector<std::vector<int>> trips;
    } cases[] = {
        {"a single recording", {n(0)}, {{0}}},
        {"one-minute recordings back to back", {n(0), n(60), n(120)}, {{0, 1, 2}}},
        {"a gap of exactly the threshold still joins", {n(0), n(60), n(130)}, {{0, 1, 2}}},
        {"a gap just over the threshold splits", {n(0), n(60), n(131)}, {{0, 1}, {2}}},
        {"the last recording of a drive is short, then a stop",
         {n(0, 60), n(60, 25), n(100), n(160)},
         {{0, 1}, {2, 3}}},
        {"out of name order (a rear-less card sorted oddly) still by time",
         {n(120), n(0), n(60)},
         {{1, 2, 0}}},
        {"the camera clock jumps an hour; the fixes do not",
         {g(0, 0), g(3660, 60), g(3720, 120)},
         {{0, 1, 2}}},
        {"the same jump without fixes cannot be told from a stop",
         {n(0), n(3660), n(3720)},
         {{0}, {1, 2}}},
        {"the clock set back mid-drive, fixes continuous",
         {g(0, 0), g(-600, 60), g(-540, 120)},
         {{0, 1, 2}}},
        {"a slow camera clock: the recording without fixes takes its neighbours' error",
         {g(0, 40), n(60), g(120, 160)},
         {{0, 1, 2}}},
        {"no fixes anywhere: the names alone", {n(0), n(60), n(120)}, {{0, 1, 2}}},
        {"an event inside the drive joins it in time order",
         {n(0), n(60), e(70), n(120)},
         {{0, 1, 2, 3}}},
        {"an event right after the drive joins it", {n(0), n(60), e(125)}, {{0, 1, 2}}},
        {"an event moved out of the drive fills its gap", {n(0), e(60), n(120)}, {{0, 1, 2}}},
        {"a parking recording inside a drive joins it", {n(0), p(30), n(60)}, {{0, 1, 2}}},
        {"an event on its own stands alone", {n(0), n(60), e(600)}, {{0, 1}, {2}}},
        {"a parking recording at night stands alone", {n(0), n(60), p(50000)}, {{0, 1}, {2}}},
        {"two parking recordings in a row stand alone each", {p(0), p(60)}, {{0}, {1}}},
        {"a recording without any time goes last, alone",
         {n(0), Rec{kTripNormal, std::nullopt, std::nullopt, 0}, n(60)},
         {{0, 2}, {1}}},
    };
    for (const auto& c : cases) {
        const std::vector<Trip> trips = GroupIntoTrips(Inputs(c.recs), TripRules{});
        EXPECT_EQ(Shape(trips), c.trips) << c.what;
    }
}

TEST(TripRulesTest, TripTimesOffsetsAndDurations) {
    // Six-second recordings: the card's own step is the nominal length, also for the last one.
    std::vector<TripRecordingInput> inputs = Inputs({{kTripNormal, 0, {}, 0},
                                                     {kTripNormal, 6, {}, 0},
                                                     {kTripEvent, 12, {}, 0},
                                                     {kTripNormal, 600, 600, 4}});
    std::vector<Trip> trips = GroupIntoTrips(inputs, TripRules{});
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0].startMs, kBase);
    // The third recording starts at 12 s and takes the 6 s step as its length, so the trip ends at
    // 18 s.
    EXPECT_EQ(trips[0].endMs, kBase + 18 * kS);
    EXPECT_EQ(trips[0].EventCount(), 1);
    EXPECT_EQ(trips[0].members[2].offsetMs, 12 * kS);
    EXPECT_FALSE(trips[0].members[2].durationKnown);
    EXPECT_EQ(trips[1].DurationMs(), 4 * kS);  // known duration wins over the nominal one
    EXPECT_TRUE(trips[1].members[0].durationKnown);

    // A lone recording of unknown length lasts the fallback.
    trips = GroupIntoTrips(Inputs({{kTripNormal, 0, {}, 0}}), TripRules{10000, 45000});
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0].DurationMs(), 45000);

    // A wider gap setting joins what the default splits.
    trips = GroupIntoTrips(
        Inputs({{kTripNormal, 0, {}, 0}, {kTripNormal, 60, {}, 0}, {kTripNormal, 150, {}, 0}}),
        TripRules{30000, 60000});
    // The second recording ends at 120 s and the third starts at 150 s, a gap equal to the 30000
    // ms allowed here.
    EXPECT_EQ(trips.size(), 1u);
}

TEST(TripRulesTest, MemberAtPrefersTheDriveAndClampsInsideTheRecording) {
    // Normal 0-60 s and 60-120 s, an event copied over 50-80 s.
    std::vector<TripRecordingInput> inputs =
        Inputs({{kTripNormal, 0, 0, 60}, {kTripEvent, 50, 50, 30}, {kTripNormal, 60, 60, 60}});
    const std::vector<Trip> trips = GroupIntoTrips(inputs, TripRules{});
    ASSERT_EQ(trips.size(), 1u);
    const Trip& trip = trips[0];
    // 55 s lies in both the first normal recording and the event, and the normal one wins. At 60 s
    // the first has ended, so input 2 answers with offset 0. Times outside the trip clamp: 500 s
    // gives the last millisecond, 59999, and -5 s gives 0.
    const struct {
        int64_t at;
        int input;
        int64_t inside;
    } cases[] = {
        {0, 0, 0},
        {55 * kS, 0, 55 * kS},
        {60 * kS, 2, 0},
        {119 * kS, 2, 59 * kS},
        {500 * kS, 2, 60 * kS - 1},
        {-5 * kS, 0, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so an offset left unwritten fails the comparison.
        int64_t inside = -1;
        const int member = trip.MemberAt(c.at, &inside);
        // Stops before a negative result is cast to size_t and used as an index.
        ASSERT_GE(member, 0);
        EXPECT_EQ(trip.members[static_cast<size_t>(member)].input, c.input) << c.at;
        EXPECT_EQ(inside, c.inside) << c.at;
    }
}

}  // namespace
