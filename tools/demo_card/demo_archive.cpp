#include "demo_archive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "demo_card.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665;
constexpr double kStepS = 0.01;
constexpr double kTownRadiusM = 2500;  // streets at town speed within this of a centre

// Towns south and east of Seoul, a quarter of an hour to half an hour apart.
const std::vector<DemoTown> kTowns = {
    {"Gangnam", 37.49790, 127.02760}, {"Bundang", 37.35950, 127.10520},
    {"Suwon", 37.26360, 127.02860},   {"Anyang", 37.39430, 126.95680},
    {"Yongin", 37.24110, 127.17760},  {"Hanam", 37.53930, 127.21480},
};

// Metres east and north of a point between the towns.
constexpr double kOriginLat = 37.39;
constexpr double kOriginLon = 127.08;
const double kMPerDegLat = 110574.0;
const double kMPerDegLon = 111320.0 * std::cos(kOriginLat * kPi / 180.0);

struct Point {
    double x = 0;
    double y = 0;
};

Point TownPoint(const DemoTown& town) {
    return {(town.longitude - kOriginLon) * kMPerDegLon,
            (town.latitude - kOriginLat) * kMPerDegLat};
}

void ToLatLon(const Point& p, double* lat, double* lon) {
    *lat = kOriginLat + p.y / kMPerDegLat;
    *lon = kOriginLon + p.x / kMPerDegLon;
}

double Distance(const Point& a, const Point& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// A draw in [0, 1) that is the same with every standard library (the distributions are not).
class Dice {
public:
    explicit Dice(uint32_t seed) : engine_(seed) {}
    double Unit() { return engine_() / 4294967296.0; }
    double Between(double low, double high) { return low + (high - low) * Unit(); }
    int Below(int count) { return std::min(count - 1, static_cast<int>(Unit() * count)); }
    bool Chance(double p) { return Unit() < p; }

private:
    std::mt19937 engine_;
};

// One corner or light of a route.
struct Waypoint {
    Point at;
    bool inTown = false;
    double stopSeconds = 0;   // a red light here
    double cornerFactor = 1;  // above 1: taken that much faster than is comfortable
};

// A polyline the car follows from its start.
class Route {
public:
    void Add(const Waypoint& waypoint) {
        if (!points_.empty()) {
            const double step = Distance(points_.back().at, waypoint.at);
            if (step < 1) {
                return;
            }
            starts_.push_back(starts_.back() + step);
        } else {
            starts_.push_back(0);
        }
        points_.push_back(waypoint);
    }
    double Length() const { return starts_.empty() ? 0 : starts_.back(); }
    size_t Count() const { return points_.size(); }
    const Waypoint& At(size_t i) const { return points_[i]; }
    double StartOf(size_t i) const { return starts_[i]; }
    const Point& Last() const { return points_.back().at; }
    void SetCornerFactor(size_t i, double factor) { points_[i].cornerFactor = factor; }

    Point PositionAt(double s) const {
        s = std::clamp(s, 0.0, Length());
        const size_t i = SegmentAt(s);
        if (i + 1 >= points_.size()) {
            return points_.back().at;
        }
        const Point& a = points_[i].at;
        const Point& b = points_[i + 1].at;
        const double len = starts_[i + 1] - starts_[i];
        const double f = len > 0 ? (s - starts_[i]) / len : 0;
        return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    }
    // Course over ground clockwise from north, smoothed over a car's turning circle.
    double Heading(double s) const {
        const Point a = PositionAt(s - 12);
        const Point b = PositionAt(s + 12);
        return std::atan2(b.x - a.x, b.y - a.y);
    }
    // Positive turning right.
    double Curvature(double s) const {
        double d = Heading(s + 2) - Heading(s - 2);
        while (d > kPi) {
            d -= 2 * kPi;
        }
        while (d < -kPi) {
            d += 2 * kPi;
        }
        return d / 4;
    }
    // The turn at waypoint i, 0 (straight on) to pi (back).
    double TurnAt(size_t i) const {
        if (i == 0 || i + 1 >= points_.size()) {
            return 0;
        }
        const Point& a = points_[i - 1].at;
        const Point& b = points_[i].at;
        const Point& c = points_[i + 1].at;
        double d = std::atan2(c.x - b.x, c.y - b.y) - std::atan2(b.x - a.x, b.y - a.y);
        while (d > kPi) {
            d -= 2 * kPi;
        }
        while (d < -kPi) {
            d += 2 * kPi;
        }
        return std::fabs(d);
    }

private:
    size_t SegmentAt(double s) const {
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), s);
        return it == starts_.begin() ? 0 : static_cast<size_t>(it - starts_.begin()) - 1;
    }

    std::vector<Waypoint> points_;
    std::vector<double> starts_;
};

bool NearTown(const Point& p) {
    for (const DemoTown& town : kTowns) {
        if (Distance(p, TownPoint(town)) < kTownRadiusM) {
            return true;
        }
    }
    return false;
}

// Town streets: a grid, so the way goes along one street and then the crossing one.
void AddStreets(Route* route, Point from, const Point& to, Dice& dice) {
    while (Distance(from, to) > 150) {
        Point next = from;
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        if (std::fabs(dx) > std::fabs(dy) ? dice.Chance(0.7) : dice.Chance(0.3)) {
            next.x += std::clamp(dx, -dice.Between(300, 900), dice.Between(300, 900));
        } else {
            next.y += std::clamp(dy, -dice.Between(300, 900), dice.Between(300, 900));
        }
        Waypoint waypoint{next, true, dice.Chance(0.3) ? dice.Between(10, 40) : 0, 1};
        route->Add(waypoint);
        from = next;
    }
    route->Add({to, true, 0, 1});
}

// A road between towns: a line that wanders a little, the same on no two days.
void AddRoad(Route* route, const Point& from, const Point& to, Dice& dice) {
    const double length = Distance(from, to);
    const int bends = 3 + dice.Below(4);
    const double nx = -(to.y - from.y) / length;
    const double ny = (to.x - from.x) / length;
    for (int i = 1; i <= bends; ++i) {
        const double f = static_cast<double>(i) / (bends + 1);
        const double aside = dice.Between(-0.08, 0.08) * length;
        const Point p{from.x + f * (to.x - from.x) + aside * nx,
                      from.y + f * (to.y - from.y) + aside * ny};
        route->Add({p, NearTown(p), 0, 1});
    }
}

Point SomewhereIn(const DemoTown& town, Dice& dice) {
    const Point centre = TownPoint(town);
    return {centre.x + dice.Between(-1500, 1500), centre.y + dice.Between(-1500, 1500)};
}

// The edge of the town at `from` towards `to`.
Point TownEdgeTowards(const Point& centre, const Point& to) {
    const double length = std::max(1.0, Distance(centre, to));
    const double f = std::min(1.0, 1800 / length);
    return {centre.x + f * (to.x - centre.x), centre.y + f * (to.y - centre.y)};
}

struct Car {
    double s = 0;  // along the route
    double v = 0;  // m/s
    double a = 0;  // m/s²
    double bump = 0;
};

// Drives a route by its speed plan (town and road speeds, slower through corners, waiting at
// red lights), with an emergency stop at `brakeAtS` seconds of the drive when that is >= 0.
class Driver {
public:
    Driver(const Route& route, double brakeAtS) : route_(route), brakeAtS_(brakeAtS) {}

    void Step(Car* car) {
        timeS_ += kStepS;
        if (Braking(car)) {
            return;
        }
        if (dwellLeft_ > 0) {
            dwellLeft_ -= kStepS;
            car->v = 0;
            SmoothTo(car, 0, 4.0);
            return;
        }
        while (next_ < route_.Count() && route_.StartOf(next_) < car->s - 15) {
            ++next_;
        }
        const Point here = route_.PositionAt(car->s);
        const double traffic = 1.0 + 0.06 * std::sin(2 * kPi * timeS_ / 37.0) +
                               0.03 * std::sin(2 * kPi * timeS_ / 11.0 + 1.0);
        double target = (NearTown(here) ? 50 : 80) / 3.6 * traffic;
        for (size_t i = next_; i < route_.Count() && i < next_ + 6; ++i) {
            const double d = route_.StartOf(i) - car->s;
            if (d > 400) {
                break;
            }
            const Waypoint& waypoint = route_.At(i);
            double limit = -1;
            if (waypoint.stopSeconds > 0 && i > passed_) {
                if (d < 0.8 && car->v < 0.6) {
                    dwellLeft_ = waypoint.stopSeconds;
                    passed_ = i;
                    car->v = 0;
                    return;
                }
                limit = std::sqrt(2 * 1.2 * std::max(0.0, d - 0.5));
                if (d < 4) {
                    limit = std::min(limit, 0.3 + 0.25 * d);
                }
            } else {
                // The course turns over a car's turning circle (the 24 m the heading is
                // smoothed over, sharpest at its middle); a driver takes it at about 0.15 g
                // sideways.
                const double turn = route_.TurnAt(i);
                if (turn > 0.01) {
                    const double vc =
                        std::sqrt(0.15 * kGravity * 24.0 / turn) * waypoint.cornerFactor;
                    limit = d < 8 ? vc : std::sqrt(vc * vc + 2 * 1.0 * (d - 8));
                }
            }
            if (limit >= 0) {
                target = std::min(target, limit);
            }
        }
        if (car->s >= route_.Length() - 1) {
            target = 0;
        }
        SmoothTo(car, std::clamp(0.9 * (target - car->v), -3.5, 1.9), 4.0);
        Move(car);
    }

private:
    // The emergency stop: about 0.7 g within a fifth of a second, two seconds standing, and the
    // body pitching back as the car stops.
    bool Braking(Car* car) {
        if (brakeAtS_ < 0 || timeS_ < brakeAtS_ || stoppedFor_ > 2.0) {
            car->bump = 0;
            return false;
        }
        if (car->v > 0 && stoppedFor_ == 0) {
            SmoothTo(car, -0.7 * kGravity, 45.0);
            Move(car);
            return true;
        }
        if (stoppedFor_ == 0 && car->v <= 0 && timeS_ - brakeAtS_ < kStepS * 2) {
            // Standing already (at a light, say): no stop to make.
            stoppedFor_ = 3.0;
            return false;
        }
        stoppedFor_ += kStepS;
        car->a = 0;
        car->v = 0;
        car->bump = 0.18 * std::exp(-stoppedFor_ / 0.25) * std::cos(2 * kPi * 2.0 * stoppedFor_);
        return true;
    }
    static void SmoothTo(Car* car, double wanted, double jerk) {
        const double maxChange = jerk * kStepS;
        car->a += std::clamp(wanted - car->a, -maxChange, maxChange);
        if (car->v <= 0 && car->a < 0) {
            car->a = 0;
        }
    }
    static void Move(Car* car) {
        car->v = std::max(0.0, car->v + car->a * kStepS);
        car->s += car->v * kStepS;
    }

    const Route& route_;
    double brakeAtS_;
    double timeS_ = 0;
    double dwellLeft_ = 0;
    double stoppedFor_ = 0;
    size_t next_ = 0;
    size_t passed_ = 0;
};

std::time_t LocalSeconds(const DemoLocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

DemoLocalTime LocalTimeOf(std::time_t when) {
    std::tm out{};
    localtime_r(&when, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

// Sensor noise: the sum of two draws, so it gathers towards zero.
double Noise(Dice& dice, double amplitude) {
    return amplitude * 0.5 * (dice.Between(-1, 1) + dice.Between(-1, 1));
}

// A drive of `recordings` recordings from `from` to a point in `to`, starting at `start`;
// where the car parked goes to *parked.
void Drive(const DemoArchiveSpec& spec, std::time_t start, int recordings, const Point& from,
           const DemoTown& to, Dice& dice, std::vector<DemoPlannedRecording>* out, Point* parked) {
    Route route;
    const Point destination = SomewhereIn(to, dice);
    route.Add({from, true, 0, 1});
    if (Distance(from, destination) < 3 * kTownRadiusM) {
        AddStreets(&route, from, destination, dice);
    } else {
        const Point here = TownEdgeTowards(from, destination);
        const Point there = TownEdgeTowards(TownPoint(to), from);
        AddStreets(&route, from, here, dice);
        AddRoad(&route, here, there, dice);
        route.Add({there, true, 0, 1});
        AddStreets(&route, there, destination, dice);
    }
    // Looking for a place to park, round the blocks, until the camera's time is used up.
    for (int i = 0; i < 40; ++i) {
        AddStreets(&route, route.Last(), SomewhereIn(to, dice), dice);
    }
    // Now and then a town corner of every third drive taken too fast.
    if (dice.Chance(0.35)) {
        for (size_t i = 1; i + 1 < route.Count(); ++i) {
            if (route.At(i).inTown && route.TurnAt(i) > 1.2 && dice.Chance(0.08)) {
                route.SetCornerFactor(i, 1.7);
            }
        }
    }
    const int totalMs = recordings * spec.recordingMs;
    const double brakeAtS = dice.Chance(0.3) ? dice.Between(20, totalMs / 1000.0 - 10) : -1;
    Driver driver(route, brakeAtS);
    Car car;
    double driftX = 0;
    double driftY = 0;
    const size_t first = out->size();
    for (int r = 0; r < recordings; ++r) {
        DemoPlannedRecording recording;
        recording.start =
            LocalTimeOf(start + static_cast<std::time_t>(r) * spec.recordingMs / 1000);
        out->push_back(std::move(recording));
    }
    for (int ms = 0; ms < totalMs; ms += 10) {
        if (ms % 100 == 0) {
            DemoCarReading reading;
            reading.timeMs = ms % spec.recordingMs;
            const double speedShake = std::min(1.0, car.v / 15.0);
            reading.forwardG = car.a / kGravity + car.bump + Noise(dice, 0.02 + 0.02 * speedShake);
            reading.verticalG = -0.5 + Noise(dice, 0.015 + 0.05 * speedShake);
            reading.rightG = car.v * car.v * route.Curvature(car.s) / kGravity +
                             Noise(dice, 0.02 + 0.02 * speedShake);
            if (ms % 1000 == 0) {
                driftX = 0.9 * driftX + Noise(dice, 0.6);
                driftY = 0.9 * driftY + Noise(dice, 0.6);
            }
            Point p = route.PositionAt(car.s);
            p.x += driftX;
            p.y += driftY;
            reading.fix = true;
            ToLatLon(p, &reading.latitude, &reading.longitude);
            reading.speedKmh = car.v * 3.6;
            reading.courseDegrees = route.Heading(car.s) * 180.0 / kPi + Noise(dice, 0.8);
            DemoPlannedRecording& recording =
                (*out)[first + static_cast<size_t>(ms / spec.recordingMs)];
            recording.readings.push_back(reading);
            // The camera keeps the recording of a hard stop among its events.
            if (reading.forwardG < -0.5) {
                recording.kind = DemoRecordingKind::kEvent;
            }
        }
        driver.Step(&car);
    }
    *parked = route.PositionAt(car.s);
}

// Standing in the night: noise, one knock on the body, a fix where the sky is open.
DemoPlannedRecording Parked(const DemoArchiveSpec& spec, std::time_t start, const Point& where,
                            Dice& dice) {
    DemoPlannedRecording recording;
    recording.start = LocalTimeOf(start);
    recording.kind = DemoRecordingKind::kParking;
    const bool fix = dice.Chance(0.6);
    const double knockAt = dice.Between(0.2, 0.8) * spec.recordingMs / 1000.0;
    double lat = 0;
    double lon = 0;
    ToLatLon(where, &lat, &lon);
    for (int ms = 0; ms < spec.recordingMs; ms += 100) {
        DemoCarReading reading;
        reading.timeMs = ms;
        const double since = ms / 1000.0 - knockAt;
        const double knock =
            since >= 0 ? std::exp(-since / 0.3) * std::cos(2 * kPi * 1.5 * since) : 0;
        reading.forwardG = Noise(dice, 0.01) + 0.05 * knock;
        reading.verticalG = -0.5 + Noise(dice, 0.01) + 0.08 * knock;
        reading.rightG = Noise(dice, 0.01) + 0.15 * knock;
        reading.fix = fix;
        reading.latitude = lat;
        reading.longitude = lon;
        recording.readings.push_back(reading);
    }
    return recording;
}

}  // namespace

const std::vector<DemoTown>& DemoArchiveTowns() {
    return kTowns;
}

DemoLocalTime DemoArchiveDate(const DemoArchiveSpec& spec, int dayIndex) {
    DemoLocalTime noon = spec.firstDay;
    noon.hour = 12;
    noon.minute = 0;
    noon.second = 0;
    noon.day += dayIndex;
    DemoLocalTime date = LocalTimeOf(LocalSeconds(noon));
    date.hour = date.minute = date.second = 0;
    return date;
}

std::vector<DemoPlannedRecording> PlanDemoArchiveDay(const DemoArchiveSpec& spec, int dayIndex) {
    Dice dice(spec.seed * 2654435761u + static_cast<uint32_t>(dayIndex) * 40503u + 1u);
    const int towns = static_cast<int>(kTowns.size());
    const DemoTown& home = kTowns[spec.seed % static_cast<uint32_t>(towns)];
    const DemoTown& work = kTowns[(spec.seed / 7 + 1 + spec.seed % static_cast<uint32_t>(towns)) %
                                  static_cast<uint32_t>(towns)];
    // A night's parking recordings, when the day has room for them.
    const int parking = spec.perDay >= 4 ? 1 + dice.Below(2) : 0;
    const int driving = spec.perDay - parking;
    // Two to four drives: to work (or out), an errand or two, home.
    const int drives = std::clamp(2 + dice.Below(3), 1, std::max(1, driving));
    std::vector<double> weights;
    double total = 0;
    for (int i = 0; i < drives; ++i) {
        weights.push_back(dice.Between(0.5, 1.5));
        total += weights.back();
    }
    std::vector<int> counts;
    int left = driving;
    for (int i = 0; i < drives; ++i) {
        const int count =
            i + 1 == drives ? left
                            : std::max(1, std::min(left - (drives - i - 1),
                                                   static_cast<int>(driving * weights[i] / total)));
        counts.push_back(count);
        left -= count;
    }
    DemoLocalTime morning = DemoArchiveDate(spec, dayIndex);
    morning.hour = 6;
    morning.minute = 30 + dice.Below(90);
    std::time_t at = LocalSeconds(morning);
    DemoLocalTime evening = morning;
    evening.hour = 21;
    evening.minute = 0;
    const std::time_t lastDriveEnds = LocalSeconds(evening);
    std::vector<DemoPlannedRecording> day;
    Point place = SomewhereIn(home, dice);
    for (int i = 0; i < drives; ++i) {
        const DemoTown& to = i + 1 == drives              ? home
                             : i == 0 && dice.Chance(0.7) ? work
                                                          : kTowns[dice.Below(towns)];
        Drive(spec, at, counts[i], place, to, dice, &day, &place);
        at += static_cast<std::time_t>(counts[i]) * spec.recordingMs / 1000;
        // The next drive half an hour or a few hours later, so the day's drives are trips of
        // their own, and the last one home by nine at night.
        int still = 0;
        for (int j = i + 1; j < drives; ++j) {
            still += counts[j] * spec.recordingMs / 1000;
        }
        const double room =
            static_cast<double>(lastDriveEnds - at - still) / std::max(1, drives - i - 1);
        at +=
            static_cast<std::time_t>(std::max(600.0, std::min(dice.Between(1800, 4 * 3600), room)));
    }
    for (int i = 0; i < parking; ++i) {
        at += static_cast<std::time_t>(dice.Between(600, 3600));
        day.push_back(Parked(spec, at, place, dice));
        at += spec.recordingMs / 1000;
    }
    return day;
}

std::string DemoCardPathOf(const DemoPlannedRecording& recording, DemoChannel channel) {
    const char* folder = recording.kind == DemoRecordingKind::kEvent     ? "EVENT"
                         : recording.kind == DemoRecordingKind::kParking ? "PARKING"
                                                                         : "NORMAL";
    const DemoLocalTime& t = recording.start;
    char name[96];
    std::snprintf(
        name, sizeof name, "RECORD/%s/%04d%02d%02d_%02d%02d%02d_%s%s", folder, t.year, t.month,
        t.day, t.hour, t.minute, t.second,
        channel == DemoChannel::kRear ? DemoNameLayout::kRearMarker : DemoNameLayout::kFrontMarker,
        DemoNameLayout::kVideoExt);
    return name;
}
