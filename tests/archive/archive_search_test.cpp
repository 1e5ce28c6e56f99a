/*
 * Tests the archive search against an independent answer. The fixture writes a seeded random
 * archive into a temporary SQLite index, and each query is answered twice: by SearchArchive, and
 * by BruteForce, which filters the recordings one by one and samples their tracks. PassesNear and
 * PassesInside are checked on hand-made tracks with known closest approaches. The remaining tests
 * build small indexes by adding, replacing and removing recordings, or from a schema 2 database,
 * and check which rear each front is given.
 */
#include "archive/archive_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_index.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Great-circle distance by the haversine formula on a sphere of 6371008.8 m radius. The sampled
// scan measures with it, so the expected distances don't come from the code under test.
double HaversineMetres(double lat1, double lon1, double lat2, double lon2) {
    const double toRad = kPi / 180.0;
    const double dLat = (lat2 - lat1) * toRad;
    const double dLon = (lon2 - lon1) * toRad;
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * toRad) * std::cos(lat2 * toRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root just above 1 for nearly opposite points, where asin would return
    // NaN; min holds it at 1.
    return 2 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(a)));
}

// A point `east` and `north` metres from a place.
TrackPoint Offset(double lat, double lon, double east, double north, int32_t timeMs) {
    // One degree of latitude is about 111195 m. A degree of longitude shrinks with the cosine of
    // the latitude: at 48.137 it is about 74.2 km, so 300 m east is about 0.00404 degrees. The
    // flat conversion holds for the few kilometres used here.
    const double metresPerDegree = 6371008.8 * kPi / 180.0;
    return {lat + north / metresPerDegree,
            lon + east / (metresPerDegree * std::cos(lat * kPi / 180.0)), timeMs};
}

struct PassCase {
    const char* what;
    std::vector<TrackPoint> track;
    GeoCircle circle;
    std::vector<PlacePass> expected;
};

TEST(PlacePasses, OnePassForEachEntryAtItsClosestApproach) {
    const double lat = 48.137;
    const double lon = 11.575;
    const GeoCircle circle{lat, lon, 100};
    // The first drive covers 600 m in 60 s, 50 m north of the centre, so it is nearest halfway, at
    // 30000 ms. The second leaves the 100 m circle before it turns, which starts a new pass; the
    // way back from 62000 to 122000 is nearest at 92000, 20 m off. The lone point lies 30 m east
    // and 40 m north, which makes 50 m.
    const PassCase cases[] = {
        {"a segment whose points lie outside passes 50 m off the centre",
         {Offset(lat, lon, -300, 50, 0), Offset(lat, lon, 300, 50, 60000)},
         circle,
         {{30000, 50}}},
        {"out, back through the place and out again: two passes",
         {Offset(lat, lon, -300, 0, 0), Offset(lat, lon, 300, 0, 60000),
          Offset(lat, lon, 300, 20, 62000), Offset(lat, lon, -300, 20, 122000)},
         circle,
         {{30000, 0}, {92000, 20}}},
        {"a pass over several points inside is one pass",
         {Offset(lat, lon, -200, 10, 0), Offset(lat, lon, -50, 10, 15000),
          Offset(lat, lon, 0, 8, 20000), Offset(lat, lon, 50, 10, 25000),
          Offset(lat, lon, 200, 10, 40000)},
         circle,
         {{20000, 8}}},
        {"starting inside",
         {Offset(lat, lon, 0, 0, 0), Offset(lat, lon, 500, 0, 50000)},
         circle,
         {{0, 0}}},
        {"a lone fix inside", {Offset(lat, lon, 30, 40, 7000)}, circle, {{7000, 50}}},
        {"never near",
         {Offset(lat, lon, -300, 150, 0), Offset(lat, lon, 300, 150, 60000)},
         circle,
         {}},
        {"no track", {}, circle, {}},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PlacePass> passes = PassesNear(c.track, c.circle);
        ASSERT_EQ(passes.size(), c.expected.size());
        for (size_t i = 0; i < passes.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(passes[i].offsetMs),
                        static_cast<double>(c.expected[i].offsetMs), 2);
            EXPECT_NEAR(passes[i].distanceM, c.expected[i].distanceM, 0.2);
        }
    }
    // An area: the same track out and back gives two passes, the distance to its centre.
    const GeoBox area{lat - 0.001, lat + 0.001, lon - 0.001, lon + 0.001};
    // The box reaches about 111 m north and south but 74 m east and west, so the turn 300 m out
    // lies outside and splits the drive in two, as with the circle.
    const std::vector<PlacePass> inArea =
        PassesInside({Offset(lat, lon, -300, 0, 0), Offset(lat, lon, 300, 0, 60000),
                      Offset(lat, lon, 300, 20, 62000), Offset(lat, lon, -300, 20, 122000)},
                     area);
    ASSERT_EQ(inArea.size(), 2u);
    EXPECT_NEAR(static_cast<double>(inArea[0].offsetMs), 30000, 2);
    EXPECT_NEAR(inArea[1].distanceM, 20, 0.2);
}

// An archive of a few hundred synthetic recordings written through the index, seeded, and a
// search compared with a scan of every recording, its track sampled every half metre.
class ArchiveSearchTest : public ::testing::Test {
protected:
    static constexpr double kTowns[3][2] = {{48.137, 11.575}, {48.370, 10.898}, {47.856, 12.128}};
    static constexpr int64_t kFirstDay = 1773446400;  // 2026-03-14, local wall clock

    void SetUp() override {
        char pattern[] = "/tmp/tark-search-XXXXXX";
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::string error;
        m_index = OpenSqliteArchiveIndex(m_root + "/index.sqlite", &error);
        ASSERT_NE(m_index, nullptr) << error;
        Generate();
    }
    void TearDown() override {
        // Closes the database before its folder is deleted.
        m_index.reset();
        fs::remove_all(m_root);
    }

    // Returns void, as ASSERT needs. A failure ends Add but not Generate, which goes on with the
    // next recording; the test is marked as failed all the same.
    void Add(const ArchivedRecording& recording) {
        std::string error;
        ASSERT_TRUE(m_index->AddRecording(recording, &error)) << error;
    }

    // Writes 320 fronts, about 60% of them with a rear, and 64 trips of five fronts each, all in
    // one transaction. Trips are added once the recordings they name by path are in.
    void Generate() {
        // The fixed seed gives the same archive on each run with the same standard library. All
        // choices draw from this one generator, so an added, dropped or moved draw changes
        // everything after it, including whether fronts 10 and 30, used later for their tracks,
        // have one at all.
        std::mt19937 random(20260314);
        const auto uniform = [&](double from, double to) {
            return std::uniform_real_distribution<double>(from, to)(random);
        };
        const auto chance = [&](double p) { return uniform(0, 1) < p; };
        const char* momentKinds[] = {"harsh_braking", "harsh_acceleration", "sharp_cornering",
                                     "event_recording"};
        std::string error;
        ASSERT_TRUE(m_index->Begin(&error)) << error;
        std::vector<ArchivedTrip> trips;
        for (int i = 0; i < 320; ++i) {
            ArchivedRecording front;
            // Twenty fronts a day give days 0 to 15, which is 14 to 29 March; day(n) in the
            // queries counts the same way.
            const int day = i / 20;
            const double pick = uniform(0, 1);
            front.kind = pick < 0.7   ? RecordingKind::kNormal
                         : pick < 0.9 ? RecordingKind::kEvent
                                      : RecordingKind::kParking;
            const char* kindFolder = front.kind == RecordingKind::kEvent     ? "EVENT/"
                                     : front.kind == RecordingKind::kParking ? "PARKING/"
                                                                             : "";
            char folder[64];
            std::snprintf(folder, sizeof folder, "2026/03/%02d/%s", 14 + day, kindFolder);
            char name[32];
            // Padded to four digits, while the rear's name is not: front 5 is rec0005_F.mp4 and
            // its rear rec5_R.mp4. The two can be paired by folder, start and kind, but not by
            // name.
            std::snprintf(name, sizeof name, "rec%04d_F.mp4", i);
            front.name = name;
            front.relativePath = std::string(folder) + name;
            // Some share a start with the one before; a few have none.
            if (i % 40 != 39) {
                // Taking off the first day and the day's offset cancels the sum in front, so the
                // start equals the previous front's exactly. Where that one has none, as for i =
                // 80 after the undated 79, a time between 06:00 and 22:00 is drawn instead.
                front.startSeconds =
                    kFirstDay + day * 86400 +
                    (i % 7 == 3 && !m_fronts.empty() && m_fronts.back().startSeconds
                         ? *m_fronts.back().startSeconds - kFirstDay - day * 86400
                         : static_cast<int64_t>(uniform(6 * 3600, 22 * 3600)));
            }
            front.lengthMs = 60000;
            front.size = 1000 + static_cast<uint64_t>(i);
            front.sha256 = std::string(64, 'a');
            // Front 18 comes out as a drive there and back and front 22 as a straight one, and a
            // test uses both by number. Multiples of both 9 and 11, such as 99, take the way back.
            if (i % 9 == 0 || i % 11 == 0) {
                // There and back 15 m beside the way out; or a straight drive whose simplified
                // points lie 400 m apart.
                const double* town = kTowns[i % 3];
                const TrackPoint from =
                    Offset(town[0], town[1], uniform(-2000, 2000), uniform(-2000, 2000), 0);
                const double heading = uniform(0, 2 * kPi);
                const bool back = i % 9 == 0;
                const int points = back ? 6 : 4;
                const double step = back ? 60 : 400;
                for (int p = 0; p < points; ++p) {
                    front.track.push_back(Offset(from.latitude, from.longitude,
                                                 p * step * std::cos(heading),
                                                 p * step * std::sin(heading), p * 5000));
                }
                // Starts at -1 for a straight drive and so doesn't run. For a return it walks the
                // points backwards, shifted 15 m at right angles to the heading, with times that
                // go on: the way out ends at 25000 ms, p = 5 comes back at 35000 and p = 0 at
                // 60000.
                for (int p = back ? points - 1 : -1; p >= 0; --p) {
                    front.track.push_back(
                        Offset(from.latitude, from.longitude,
                               p * step * std::cos(heading) - 15 * std::sin(heading),
                               p * step * std::sin(heading) + 15 * std::cos(heading),
                               (2 * points - p) * 5000));
                }
            } else if (chance(0.8)) {
                // Reached by about four in five of the remaining fronts; the others keep an empty
                // track, which a place query has to pass over.
                const double* town = kTowns[i % 3];
                TrackPoint point =
                    Offset(town[0], town[1], uniform(-2500, 2500), uniform(-2500, 2500), 0);
                double heading = uniform(0, 2 * kPi);
                for (int p = 0; p < 12; ++p) {
                    front.track.push_back(point);
                    // Turns by at most 0.6 radians a step, so the track winds without doubling
                    // back sharply; 20 to 90 m in 5 s is 4 to 18 m/s.
                    heading += uniform(-0.6, 0.6);
                    const double step = uniform(20, 90);
                    point = Offset(point.latitude, point.longitude, step * std::cos(heading),
                                   step * std::sin(heading), point.timeMs + 5000);
                }
            }
            Add(front);
            // Fronts alone go in, in the order of i, so m_fronts[i] is front i and back() is the
            // previous front when the next start is chosen.
            m_fronts.push_back(front);
            if (chance(0.6)) {
                // The copy keeps start and kind and goes into the same folder, which is what pairs
                // it with the front; without a track it is no hit of its own.
                ArchivedRecording rear = front;
                rear.channel = RecordingChannel::kRear;
                rear.name = "rec" + std::to_string(i) + "_R.mp4";
                rear.relativePath = std::string(folder) + rear.name;
                rear.track.clear();
                Add(rear);
            }
            if (i % 5 == 0) {
                trips.emplace_back();
                trips.back().startMs = front.startSeconds.value_or(0) * 1000;
            }
            trips.back().recordings.push_back(front.relativePath);
            if (chance(0.35)) {
                ArchivedMoment moment;
                moment.recording = front.relativePath;
                // The cast drops the fraction, so 0 to 3.999 gives an index from 0 to 3, within
                // the four kinds.
                moment.kind = momentKinds[static_cast<size_t>(uniform(0, 3.999))];
                moment.offsetMs = static_cast<int64_t>(uniform(0, 60000));
                trips.back().moments.push_back(moment);
                if (chance(0.3)) {
                    moment.kind = momentKinds[static_cast<size_t>(uniform(0, 3.999))];
                    moment.offsetMs = static_cast<int64_t>(uniform(0, 60000));
                    trips.back().moments.push_back(moment);
                }
            }
        }
        // A rear whose front is gone, with a track of its own (a hit), and one without (none).
        ArchivedRecording lonely = m_fronts[10];
        // The copy of front 10 moves to a folder and a start, on 1 April, that no front has, so it
        // finds no partner.
        lonely.channel = RecordingChannel::kRear;
        lonely.name = "lonely_R.mp4";
        lonely.relativePath = "2026/04/01/lonely_R.mp4";
        lonely.startSeconds = kFirstDay + 18 * 86400;
        Add(lonely);
        lonely.name = "trackless_R.mp4";
        lonely.relativePath = "2026/04/01/trackless_R.mp4";
        lonely.startSeconds = *lonely.startSeconds + 60;
        lonely.track.clear();
        Add(lonely);
        for (const ArchivedTrip& trip : trips) {
            ASSERT_TRUE(m_index->AddTrip(trip, &error)) << error;
        }
        ASSERT_TRUE(m_index->Commit(&error)) << error;
    }

    // Every recording, checked against the query one by one.
    std::vector<ArchiveSearchHit> BruteForce(const ArchiveSearchQuery& query) const {
        const std::vector<ArchivedRecording> all = m_index->AllRecordings();
        std::map<std::string, std::vector<ArchivedMoment>> momentsOf;
        for (const ArchivedTrip& trip : m_index->AllTrips()) {
            for (const ArchivedMoment& moment : trip.moments) {
                momentsOf[moment.recording].push_back(moment);
            }
        }
        // Keeps the trailing slash and the full path before it, so D/ and D/2/ count as different
        // folders.
        const auto folder = [](const std::string& path) {
            return path.substr(0, path.rfind('/') + 1);
        };
        // Finds the file of the other channel with the same start, kind and folder. An undated
        // recording gets none, even beside another undated one. The first match in the order of
        // AllRecordings wins, which matters where two rears qualify.
        const auto partner = [&](const ArchivedRecording& of, RecordingChannel channel) {
            for (const ArchivedRecording& other : all) {
                if (other.channel == channel && of.startSeconds && other.startSeconds &&
                    *other.startSeconds == *of.startSeconds && other.kind == of.kind &&
                    folder(other.relativePath) == folder(of.relativePath)) {
                    return other.relativePath;
                }
            }
            return std::string();
        };
        std::vector<ArchiveSearchHit> hits;
        for (const ArchivedRecording& recording : all) {
            const std::vector<TrackPoint> track = m_index->TrackOf(recording.relativePath);
            // A rear is reported through its front. It is a hit by itself when it has a track and
            // no front, as lonely_R.mp4 does; trackless_R.mp4 is left out for want of a track.
            if (recording.channel == RecordingChannel::kRear &&
                (track.empty() || !partner(recording, RecordingChannel::kFront).empty())) {
                continue;
            }
            // A time bound on either side excludes undated recordings. This has to come before the
            // next check, which dereferences the start.
            if ((query.fromSeconds || query.toSeconds) && !recording.startSeconds) {
                continue;
            }
            // The range includes its start and excludes its end, so equal bounds match nothing.
            if ((query.fromSeconds && *recording.startSeconds < *query.fromSeconds) ||
                (query.toSeconds && *recording.startSeconds >= *query.toSeconds) ||
                (query.kind && recording.kind != *query.kind)) {
                continue;
            }
            ArchiveSearchHit hit;
            hit.recording = recording;
            hit.rearPath = recording.channel == RecordingChannel::kFront
                               ? partner(recording, RecordingChannel::kRear)
                               : std::string();
            for (const ArchivedMoment& moment : momentsOf[recording.relativePath]) {
                if (query.momentKind.empty() || moment.kind == query.momentKind) {
                    hit.moments.push_back(moment);
                }
            }
            if (!query.momentKind.empty() && hit.moments.empty()) {
                continue;
            }
            if (query.near || query.area) {
                hit.passes = SampledPasses(track, query);
                if (hit.passes.empty()) {
                    continue;
                }
            }
            hits.push_back(hit);
        }
        for (ArchiveSearchHit& hit : hits) {
            // Moments were drawn at random times, so they need sorting; equal offsets keep the
            // order the trips list them in.
            std::stable_sort(hit.moments.begin(), hit.moments.end(),
                             [](const ArchivedMoment& a, const ArchivedMoment& b) {
                                 return a.offsetMs < b.offsetMs;
                             });
        }
        // Oldest first, with undated recordings after the dated ones. Equal starts keep the order
        // of AllRecordings, and since the test compares the lists in order, the search has to
        // break ties the same way.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const ArchiveSearchHit& a, const ArchiveSearchHit& b) {
                             const auto& x = a.recording.startSeconds;
                             const auto& y = b.recording.startSeconds;
                             if (x.has_value() != y.has_value()) {
                                 return x.has_value();
                             }
                             return x.value_or(0) < y.value_or(0);
                         });
        return hits;
    }

    // Opens a pass whenever a sample enters the place and keeps the nearest sample of each pass.
    // The query must hold a circle or an area; for an area, distances go to the middle of the box,
    // as PassesInside reports them.
    static std::vector<PlacePass> SampledPasses(const std::vector<TrackPoint>& track,
                                                const ArchiveSearchQuery& query) {
        double centreLat = 0;
        double centreLon = 0;
        if (query.near) {
            centreLat = query.near->latitude;
            centreLon = query.near->longitude;
        } else {
            centreLat = (query.area->minLatitude + query.area->maxLatitude) / 2;
            centreLon = (query.area->minLongitude + query.area->maxLongitude) / 2;
        }
        std::vector<PlacePass> passes;
        bool inside = false;
        // Goes by segments, so a track of fewer than two points gives no pass; the generated
        // tracks have at least four points or none.
        for (size_t i = 0; i + 1 < track.size(); ++i) {
            const TrackPoint& a = track[i];
            const TrackPoint& b = track[i + 1];
            const double length = HaversineMetres(a.latitude, a.longitude, b.latitude, b.longitude);
            // Rounds up so that samples lie at most half a metre apart: 60 m needs about 120
            // steps. Two points in the same place still get one step, as t would otherwise divide
            // by zero.
            const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.5)));
            // Past the first segment, s = 0 would repeat the end point of the one before.
            for (int s = i == 0 ? 0 : 1; s <= steps; ++s) {
                const double t = static_cast<double>(s) / steps;
                const double lat = a.latitude + t * (b.latitude - a.latitude);
                const double lon = a.longitude + t * (b.longitude - a.longitude);
                const double distance = HaversineMetres(lat, lon, centreLat, centreLon);
                const bool now = query.near ? distance <= query.near->radiusM
                                            : lat >= query.area->minLatitude &&
                                                  lat <= query.area->maxLatitude &&
                                                  lon >= query.area->minLongitude &&
                                                  lon <= query.area->maxLongitude;
                const auto offset = static_cast<int64_t>(a.timeMs + t * (b.timeMs - a.timeMs));
                // The flag carries over from one segment to the next, so a stay across several
                // points counts as one pass. It is true only after a push, so back() in the branch
                // below has an element.
                if (now && !inside) {
                    passes.push_back({offset, distance});
                } else if (now && distance < passes.back().distanceM) {
                    passes.back() = {offset, distance};
                }
                inside = now;
            }
        }
        return passes;
    }

    std::string m_root;
    std::unique_ptr<ArchiveIndex> m_index;
    std::vector<ArchivedRecording> m_fronts;
};

TEST_F(ArchiveSearchTest, FindsWhatAScanOfEveryRecordingFinds) {
    const double* town = kTowns[0];
    const TrackPoint onATrack = m_fronts[30].track[5];
    // Beside the way out of a drive there and back, and between two points 400 m apart.
    const TrackPoint outAndBack = m_fronts[18].track[2];
    // Neighbouring points 400 m apart: a circle of 30 m at the middle contains neither, so the
    // recording is found just by testing the line between them.
    const TrackPoint sparseA = m_fronts[22].track[1];
    const TrackPoint sparseB = m_fronts[22].track[2];
    const auto day = [](int n) { return kFirstDay + n * 86400; };
    // Each case sets the conditions it names on an empty query.
    struct QueryCase {
        const char* what;
        std::function<void(ArchiveSearchQuery*)> set;
    };
    const std::vector<QueryCase> cases = {
        {"everything", [](ArchiveSearchQuery*) {}},
        {"near a town",
         [&](ArchiveSearchQuery* q) {
             q->near = GeoCircle{town[0], town[1], 900};
         }},
        {"near a point of one track",
         [&](ArchiveSearchQuery* q) {
             q->near = GeoCircle{onATrack.latitude, onATrack.longitude, 40};
         }},
        {"a drive there and back",
         [&](ArchiveSearchQuery* q) {
             // A radius of 25 m reaches the way out, through the centre, and the way back 15 m
             // beside it, while the turn 180 m further on lies outside. Two passes are due.
             q->near = GeoCircle{outAndBack.latitude, outAndBack.longitude, 25};
         }},
        {"between two points of a track",
         [&](ArchiveSearchQuery* q) {
             q->near = GeoCircle{(sparseA.latitude + sparseB.latitude) / 2,
                                 (sparseA.longitude + sparseB.longitude) / 2, 30};
         }},
        {"far from every town",
         [](ArchiveSearchQuery* q) {
             q->near = GeoCircle{50.0, 8.0, 2000};
         }},
        {"the map's area",
         [&](ArchiveSearchQuery* q) {
             // Lopsided around the town, so the centre that distances are measured from is not the
             // town itself.
             q->area = GeoBox{town[0] - 0.01, town[0] + 0.012, town[1] - 0.02, town[1] + 0.005};
         }},
        {"a time range",
         [&](ArchiveSearchQuery* q) {
             q->fromSeconds = day(3);
             q->toSeconds = day(7) + 43200;
         }},
        {"from a time on", [&](ArchiveSearchQuery* q) { q->fromSeconds = day(15); }},
        {"event recordings", [](ArchiveSearchQuery* q) { q->kind = RecordingKind::kEvent; }},
        {"parking recordings", [](ArchiveSearchQuery* q) { q->kind = RecordingKind::kParking; }},
        {"with a harsh braking", [](ArchiveSearchQuery* q) { q->momentKind = "harsh_braking"; }},
        {"sharp cornering near the second town",
         [](ArchiveSearchQuery* q) {
             q->momentKind = "sharp_cornering";
             q->near = GeoCircle{kTowns[1][0], kTowns[1][1], 2500};
         }},
        {"normal ones near a town in a week",
         [&](ArchiveSearchQuery* q) {
             q->fromSeconds = day(2);
             q->toSeconds = day(9);
             q->kind = RecordingKind::kNormal;
             q->near = GeoCircle{kTowns[2][0], kTowns[2][1], 1500};
         }},
        {"events in an area",
         [](ArchiveSearchQuery* q) {
             q->kind = RecordingKind::kEvent;
             q->area = GeoBox{kTowns[1][0] - 0.03, kTowns[1][0] + 0.03, kTowns[1][1] - 0.03,
                              kTowns[1][1] + 0.03};
         }},
        {"an empty time range",
         [&](ArchiveSearchQuery* q) {
             q->fromSeconds = day(5);
             q->toSeconds = day(5);
         }},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveSearchQuery query;
        c.set(&query);
        std::vector<ArchiveSearchHit> hits;
        std::string error;
        ASSERT_TRUE(SearchArchive(*m_index, query, &hits, &error)) << error;
        const std::vector<ArchiveSearchHit> expected = BruteForce(query);
        std::vector<std::string> paths;
        std::vector<std::string> expectedPaths;
        paths.reserve(hits.size());
        expectedPaths.reserve(expected.size());
        for (const ArchiveSearchHit& hit : hits) {
            // The rear is part of the compared string, so a front with the wrong rear fails here
            // as well.
            paths.push_back(hit.recording.relativePath + " " + hit.rearPath);
        }
        for (const ArchiveSearchHit& hit : expected) {
            expectedPaths.push_back(hit.recording.relativePath + " " + hit.rearPath);
        }
        // Fatal on a mismatch, because the loop over the hits below reads expected[i] for each of
        // them.
        ASSERT_EQ(paths, expectedPaths);
        // The checks on single cases go by the case's text, so renaming a case means changing it
        // here too, or its check no longer applies.
        if (std::string(c.what) == "between two points of a track") {
            ASSERT_FALSE(hits.empty());
            EXPECT_EQ(hits[0].recording.relativePath, m_fronts[22].relativePath);
        }
        // Guards against both searches agreeing on nothing: apart from the two cases meant to be
        // empty, a query has to find something in the seeded archive.
        if (std::string(c.what) != "an empty time range" &&
            std::string(c.what) != "far from every town") {
            EXPECT_FALSE(hits.empty());
        }
        for (size_t i = 0; i < hits.size(); ++i) {
            SCOPED_TRACE(hits[i].recording.relativePath);
            if (hits[i].recording.relativePath == m_fronts[18].relativePath &&
                std::string(c.what) == "a drive there and back") {
                EXPECT_EQ(hits[i].passes.size(), 2u);
            }
            // Hits come without their track points; TrackOf delivers those.
            EXPECT_TRUE(hits[i].recording.track.empty());
            ASSERT_EQ(hits[i].passes.size(), expected[i].passes.size());
            for (size_t p = 0; p < hits[i].passes.size(); ++p) {
                // The nearest sample lies within a quarter of a metre of the closest approach
                // along the track. On the slowest stretch, the turn of 15 m in ten seconds, that
                // is about 167 ms, so 300 ms leaves room.
                EXPECT_NEAR(static_cast<double>(hits[i].passes[p].offsetMs),
                            static_cast<double>(expected[i].passes[p].offsetMs), 300);
                EXPECT_NEAR(hits[i].passes[p].distanceM, expected[i].passes[p].distanceM, 1.5);
            }
            ASSERT_EQ(hits[i].moments.size(), expected[i].moments.size());
            for (size_t m = 0; m < hits[i].moments.size(); ++m) {
                EXPECT_EQ(hits[i].moments[m].kind, expected[i].moments[m].kind);
            }
        }
    }
}

TEST_F(ArchiveSearchTest, RefusesAMalformedPlaceWithASentence) {
    // In turn: a latitude past 90, a radius of zero, a radius that is no number, a box whose lower
    // latitude exceeds its upper one, and a circle and an area given together.
    std::vector<ArchiveSearchQuery> bad(5);
    bad[0].near = GeoCircle{95, 10, 100};
    bad[1].near = GeoCircle{48, 10, 0};
    bad[2].near = GeoCircle{48, 10, std::nan("")};
    bad[3].area = GeoBox{48.2, 48.1, 10, 11};
    bad[4].near = GeoCircle{48, 10, 100};
    bad[4].area = GeoBox{48, 48.1, 10, 10.1};
    for (const ArchiveSearchQuery& query : bad) {
        std::vector<ArchiveSearchHit> hits;
        std::string error;
        EXPECT_FALSE(SearchArchive(*m_index, query, &hits, &error));
        EXPECT_EQ(error.back(), '.');
    }
}

// A front's rear file: the first by path in its folder with its start and kind, followed through
// every add, replacement and removal. Each case writes its steps into an index of its own and
// searches everything.
TEST(ArchiveSearchRearFiles, EachFrontFindsTheRearOfItsFolderStartAndKind) {
    // One change to the index: removing a path, or adding it, which replaces an entry already at
    // that path.
    struct Step {
        bool remove;
        const char* path;
        int64_t start;  // 0: none
        RecordingKind kind;
    };
    constexpr int64_t kStart = 1773477000;
    const auto add = [](const char* path, int64_t start,
                        RecordingKind kind = RecordingKind::kNormal) {
        return Step{false, path, start, kind};
    };
    const auto remove = [](const char* path) {
        return Step{true, path, 0, RecordingKind::kNormal};
    };
    struct RearCase {
        const char* what;
        std::vector<Step> steps;
        // Compared as a whole map, so an unexpected hit fails too. The rears here have no track,
        // so none is expected as a hit.
        std::map<std::string, std::string> rearOf;  // every hit, with its rear ("" for none)
    };
    // In the first case the rear starts halfway between two fronts and belongs to neither. Of the
    // two rears, z2_R.mp4 sorts before z_R.mp4, as 2 precedes the underscore in ASCII, so its
    // removal makes the front fall back to z_R.mp4. In the replacement case w_R.mp4 moves to
    // kStart + 60, which parts it from w_F.mp4 and joins it to v_F.mp4.
    const std::vector<RearCase> cases = {
        {"a rear beside two fronts of other starts",
         {add("D/a_F.mp4", kStart), add("D/b_F.mp4", kStart + 120), add("D/c_R.mp4", kStart + 60)},
         {{"D/a_F.mp4", ""}, {"D/b_F.mp4", ""}}},
        {"a rear in the variant folder DD/2/ of a day that holds a front of its start",
         {add("D/x_F.mp4", kStart), add("D/2/x_F.mp4", kStart), add("D/2/x_R.mp4", kStart)},
         {{"D/x_F.mp4", ""}, {"D/2/x_F.mp4", "D/2/x_R.mp4"}}},
        {"a rear only in the variant folder",
         {add("D/x_F.mp4", kStart), add("D/2/x_R.mp4", kStart)},
         {{"D/x_F.mp4", ""}}},
        {"the rear written before its front",
         {add("D/y_R.mp4", kStart), add("D/y_F.mp4", kStart)},
         {{"D/y_F.mp4", "D/y_R.mp4"}}},
        {"two rears, the first by path taken, the next once it is removed",
         {add("D/z_F.mp4", kStart), add("D/z_R.mp4", kStart), add("D/z2_R.mp4", kStart),
          remove("D/z2_R.mp4")},
         {{"D/z_F.mp4", "D/z_R.mp4"}}},
        {"its rear removed",
         {add("D/z_F.mp4", kStart), add("D/z_R.mp4", kStart), remove("D/z_R.mp4")},
         {{"D/z_F.mp4", ""}}},
        {"the front removed and written again",
         {add("D/z_F.mp4", kStart), add("D/z_R.mp4", kStart), remove("D/z_F.mp4"),
          add("D/z_F.mp4", kStart)},
         {{"D/z_F.mp4", "D/z_R.mp4"}}},
        {"the rear's entry replaced with another start, then its own again",
         {add("D/w_F.mp4", kStart), add("D/w_R.mp4", kStart), add("D/w_R.mp4", kStart + 60),
          add("D/v_F.mp4", kStart + 60)},
         {{"D/w_F.mp4", ""}, {"D/v_F.mp4", "D/w_R.mp4"}}},
        {"the front's entry replaced with another start",
         {add("D/w_F.mp4", kStart), add("D/w_R.mp4", kStart), add("D/w_F.mp4", kStart + 60)},
         {{"D/w_F.mp4", ""}}},
        {"a rear of another kind in the same folder",
         {add("D/k_F.mp4", kStart), add("D/k_R.mp4", kStart, RecordingKind::kEvent)},
         {{"D/k_F.mp4", ""}}},
        {"a front and a rear without a start",
         {add("D/n_F.mp4", 0), add("D/n_R.mp4", 0)},
         {{"D/n_F.mp4", ""}}},
    };
    for (const RearCase& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/tark-rear-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string root = pattern;
        std::string error;
        auto index = OpenSqliteArchiveIndex(root + "/index.sqlite", &error);
        ASSERT_NE(index, nullptr) << error;
        // Added before the recordings that name it by id; the hits get their card's label and
        // serial through it.
        ASSERT_TRUE(index->AddImport({"imp", {"ABCD-1234", "CARD"}, 1}, &error)) << error;
        for (const Step& step : c.steps) {
            if (step.remove) {
                ASSERT_TRUE(index->RemoveRecording(step.path, &error)) << error;
                continue;
            }
            ArchivedRecording r;
            r.relativePath = step.path;
            r.name = fs::path(step.path).filename().string();
            r.kind = step.kind;
            // The channel is read off the test's own file names, so a front's name must not
            // contain _R.
            r.channel = r.name.find("_R") != std::string::npos ? RecordingChannel::kRear
                                                               : RecordingChannel::kFront;
            // Leaves the start unset instead of storing 0, which would count as a time and let two
            // undated files pair up.
            if (step.start != 0) {
                r.startSeconds = step.start;
            }
            r.sha256 = std::string(64, 'b');
            r.importId = "imp";
            ASSERT_TRUE(index->AddRecording(r, &error)) << error;
        }
        std::vector<ArchiveSearchHit> hits;
        ASSERT_TRUE(SearchArchive(*index, {}, &hits, &error)) << error;
        std::map<std::string, std::string> rearOf;
        for (const ArchiveSearchHit& hit : hits) {
            rearOf[hit.recording.relativePath] = hit.rearPath;
            EXPECT_EQ(hit.recording.card.label, "CARD");
            EXPECT_EQ(hit.recording.card.serial, "ABCD-1234");
        }
        EXPECT_EQ(rearOf, c.rearOf);
        index.reset();
        fs::remove_all(root);
    }
}

// An index of schema version 2 (each channel found by cutting the paths) is brought up, and its
// fronts find their rears, the variant folder's among them.
TEST(ArchiveSearchRearFiles, AnIndexOfSchemaTwoIsBroughtUpWithItsRears) {
    char pattern[] = "/tmp/tark-rear-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string file = root + "/index.sqlite";
    // The temporary stream is destroyed at the end of this statement, which closes the script
    // before sqlite3 reads it. The rows hold a rear written before its front, a second pair of the
    // same start in folder 2/, a front without a rear, and c_R.mp4, whose start of 130 fits no
    // front.
    std::ofstream(root + "/second.sql") << R"sql(
        CREATE TABLE cards(id INTEGER PRIMARY KEY, serial TEXT NOT NULL, label TEXT NOT NULL,
            UNIQUE(serial, label));
        CREATE TABLE imports(id TEXT PRIMARY KEY, card_id INTEGER NOT NULL REFERENCES cards(id),
            started INTEGER NOT NULL);
        CREATE TABLE recordings(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,
            name TEXT NOT NULL, kind TEXT NOT NULL, channel TEXT NOT NULL, start INTEGER,
            length_ms INTEGER NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL,
            channels INTEGER NOT NULL, damage TEXT NOT NULL, gps_start_ms INTEGER,
            import_id TEXT REFERENCES imports(id), kept INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX recordings_by_name ON recordings(name);
        CREATE INDEX recordings_by_start ON recordings(start);
        CREATE TABLE trips(id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL,
            end_ms INTEGER NOT NULL, distance_m REAL NOT NULL, top_speed_kmh REAL NOT NULL,
            average_speed_kmh REAL NOT NULL, event_count INTEGER NOT NULL);
        CREATE TABLE trip_recordings(trip_id INTEGER NOT NULL, recording_id INTEGER NOT NULL,
            position INTEGER NOT NULL, PRIMARY KEY(trip_id, position));
        CREATE TABLE moments(id INTEGER PRIMARY KEY, trip_id INTEGER NOT NULL,
            recording_id INTEGER NOT NULL, kind TEXT NOT NULL, offset_ms INTEGER NOT NULL,
            trip_offset_ms INTEGER NOT NULL, peak_g REAL NOT NULL);
        CREATE TABLE tracks(recording_id INTEGER PRIMARY KEY, points BLOB NOT NULL);
        CREATE VIRTUAL TABLE track_boxes USING rtree(recording_id, min_lat, max_lat, min_lon,
            max_lon);
        CREATE INDEX trip_recordings_by_recording ON trip_recordings(recording_id);
        CREATE INDEX moments_by_recording ON moments(recording_id);
        INSERT INTO recordings(path, name, kind, channel, start, length_ms, size, sha256,
            channels, damage) VALUES
            ('2026/03/14/a_R.mp4', 'a_R.mp4', 'normal', 'rear', 100, 60000, 10, 'ab', 1, ''),
            ('2026/03/14/a_F.mp4', 'a_F.mp4', 'normal', 'front', 100, 60000, 10, 'ab', 1, ''),
            ('2026/03/14/2/a_F.mp4', 'a_F.mp4', 'normal', 'front', 100, 60000, 10, 'ab', 1, ''),
            ('2026/03/14/2/a_R.mp4', 'a_R.mp4', 'normal', 'rear', 100, 60000, 10, 'ab', 1, ''),
            ('2026/03/14/b_F.mp4', 'b_F.mp4', 'normal', 'front', 160, 60000, 10, 'ab', 1, ''),
            ('2026/03/14/c_R.mp4', 'c_R.mp4', 'normal', 'rear', 130, 60000, 10, 'ab', 1, '');
        PRAGMA user_version=2;
    )sql";
    // The old tables are made by the command line program, without the index's own code. The paths
    // are in single quotes for the shell, and a nonzero exit status ends the test.
    ASSERT_EQ(
        std::system(("sqlite3 '" + file + "' < '" + root + "/second.sql' >/dev/null 2>&1").c_str()),
        0)
        << "the sqlite3 program is needed here";
    std::string error;
    // Opening for reading doesn't upgrade: the older schema gives null.
    EXPECT_EQ(OpenSqliteArchiveIndexForReading(file, &error), nullptr);
    // Opening for writing brings the file up. The returned index is a temporary that closes with
    // this statement, so the reader opened next sees what was stored in the file.
    ASSERT_NE(OpenSqliteArchiveIndex(file, &error), nullptr) << error;
    auto index = OpenSqliteArchiveIndexForReading(file, &error);
    ASSERT_NE(index, nullptr) << error;
    EXPECT_EQ(index->SchemaVersion(), kArchiveIndexSchemaVersion);
    std::vector<ArchiveSearchHit> hits;
    ASSERT_TRUE(SearchArchive(*index, {}, &hits, &error)) << error;
    std::vector<std::string> found;
    found.reserve(hits.size());
    for (const ArchiveSearchHit& hit : hits) {
        found.push_back(hit.recording.relativePath + " " + hit.rearPath);
    }
    // Equal starts of 100 go by path, where 2/ sorts before a_F.mp4. b_F.mp4 has no rear, hence
    // the trailing space, and c_R.mp4, with neither a front nor a track, isn't listed.
    EXPECT_EQ(found, (std::vector<std::string>{"2026/03/14/2/a_F.mp4 2026/03/14/2/a_R.mp4",
                                               "2026/03/14/a_F.mp4 2026/03/14/a_R.mp4",
                                               "2026/03/14/b_F.mp4 "}));
    index.reset();
    fs::remove_all(root);
}

}  // namespace
