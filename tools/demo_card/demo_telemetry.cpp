#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "demo_recording.h"

// A deterministic car: a simple longitudinal controller drives a loop of real city streets,
// and the telemetry lines are sampled from that one state, so speed, position, course and
// acceleration always agree with one another.

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665;
constexpr double kStepS = 0.01;
constexpr double kVerticalRest = -0.50;  // the camera's vertical reading at rest

struct Waypoint {
    double lat;
    double lon;
    double cruiseKmh;    // speed on the street that starts here
    double cornerKmh;    // speed limit through this waypoint (-1: none)
    double stopSeconds;  // a red light at this waypoint (0: none)
};

// A loop through Gangnam, Seoul: Teheran-ro east, Seolleung-ro south, Nambu-sunhwan-ro west,
// Gangnam-daero north back to Gangnam station.
constexpr std::array<Waypoint, 8> kRoute = {{
    {37.49795, 127.02760, 50, 18, 0},   // Gangnam station, turn onto Teheran-ro
    {37.50070, 127.03650, 55, -1, 20},  // Yeoksam station, red light
    {37.50450, 127.04900, 45, 20, 0},   // Seolleung station, right onto Seolleung-ro
    {37.49630, 127.05290, 50, -1, 0},   // Hanti station
    {37.49090, 127.05530, 60, 20, 0},   // Dogok crossroad, right onto Nambu-sunhwan-ro
    {37.48690, 127.04670, 60, -1, 15},  // Maebong station, red light
    {37.48430, 127.03430, 50, 20, 0},   // Yangjae station, right onto Gangnam-daero
    {37.49150, 127.03100, 50, -1, 0},   // Gangnam-daero
}};

struct Point {
    double x;  // metres east of the first waypoint
    double y;  // metres north
};

class Route {
public:
    Route() {
        lat0_ = kRoute[0].lat;
        lon0_ = kRoute[0].lon;
        mPerDegLat_ = 110574.0;
        mPerDegLon_ = 111320.0 * std::cos(lat0_ * kPi / 180.0);
        double s = 0;
        for (size_t i = 0; i < kRoute.size(); ++i) {
            points_[i] = {(kRoute[i].lon - lon0_) * mPerDegLon_,
                          (kRoute[i].lat - lat0_) * mPerDegLat_};
        }
        for (size_t i = 0; i < kRoute.size(); ++i) {
            starts_[i] = s;
            const Point& a = points_[i];
            const Point& b = points_[(i + 1) % kRoute.size()];
            s += std::hypot(b.x - a.x, b.y - a.y);
        }
        length_ = s;
    }

    double Length() const { return length_; }
    double WaypointAt(size_t i) const { return starts_[i]; }

    size_t SegmentAt(double s) const {
        s = Wrap(s);
        size_t i = kRoute.size() - 1;
        while (i > 0 && starts_[i] > s) {
            --i;
        }
        return i;
    }

    Point At(double s) const {
        s = Wrap(s);
        const size_t i = SegmentAt(s);
        const Point& a = points_[i];
        const Point& b = points_[(i + 1) % kRoute.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double f = len > 0 ? (s - starts_[i]) / len : 0;
        return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    }

    // Course over ground in radians clockwise from north, smoothed over a car's turning circle.
    double Heading(double s) const {
        const Point a = At(s - 12);
        const Point b = At(s + 12);
        return std::atan2(b.x - a.x, b.y - a.y);
    }

    // Signed curvature (1/m), positive when turning right.
    double Curvature(double s) const {
        double d = Heading(s + 2) - Heading(s - 2);
        while (d > kPi)
            d -= 2 * kPi;
        while (d < -kPi)
            d += 2 * kPi;
        return d / 4;
    }

    void ToLatLon(const Point& p, double* lat, double* lon) const {
        *lat = lat0_ + p.y / mPerDegLat_;
        *lon = lon0_ + p.x / mPerDegLon_;
    }

private:
    double Wrap(double s) const {
        s = std::fmod(s, length_);
        return s < 0 ? s + length_ : s;
    }

    std::array<Point, kRoute.size()> points_{};
    std::array<double, kRoute.size()> starts_{};
    double length_ = 0;
    double lat0_ = 0, lon0_ = 0, mPerDegLat_ = 0, mPerDegLon_ = 0;
};

const Route& DemoRoute() {
    static const Route route;
    return route;
}

struct CarState {
    double s = 0;     // distance driven along the route, metres
    double v = 0;     // m/s
    double a = 0;     // m/s², longitudinal
    double bump = 0;  // extra longitudinal reading (body pitch) in g
};

// Drives the route by its speed plan: cruise speed per street, slower through corners, waiting
// at red lights, with comfortable acceleration and braking.
class DriveController {
public:
    // `cornerFactor` above 1 is a driver who takes the corners that much faster.
    explicit DriveController(double cornerFactor = 1.0) : cornerFactor_(cornerFactor) {}

    void Step(CarState* car) {
        const Route& route = DemoRoute();
        if (dwellLeft_ > 0) {
            dwellLeft_ -= kStepS;
            car->v = 0;
            SmoothTo(car, 0);
            if (dwellLeft_ <= 0) {
                passedUntil_ = car->s + 1;
            }
            return;
        }
        const size_t seg = route.SegmentAt(car->s);
        // Traffic: nobody holds the cruise speed exactly.
        timeS_ += kStepS;
        const double traffic = 1.0 + 0.06 * std::sin(2 * kPi * timeS_ / 37.0) +
                               0.03 * std::sin(2 * kPi * timeS_ / 11.0 + 1.0);
        double target = kRoute[seg].cruiseKmh / 3.6 * traffic;
        // Look at the next waypoints (across the loop's end too) for corners and red lights.
        const double loopStart = std::floor(car->s / route.Length()) * route.Length();
        for (int k = 0; k < 2 * static_cast<int>(kRoute.size()); ++k) {
            const size_t i = static_cast<size_t>(k) % kRoute.size();
            const double at = loopStart +
                              (k >= static_cast<int>(kRoute.size()) ? route.Length() : 0) +
                              route.WaypointAt(i);
            const double d = at - car->s;
            if (d < -15 || d > 400) {
                continue;
            }
            double limit = -1;
            if (kRoute[i].stopSeconds > 0 && at > passedUntil_ && d >= -1) {
                if (d < 0.8 && car->v < 0.6) {
                    dwellLeft_ = kRoute[i].stopSeconds;
                    car->v = 0;
                    SmoothTo(car, 0);
                    return;
                }
                limit = std::sqrt(2 * 1.2 * std::max(0.0, d - 0.5));
                if (d < 4) {
                    limit = std::min(limit, 0.3 + 0.25 * d);
                }
            } else if (kRoute[i].cornerKmh > 0) {
                const double vc = kRoute[i].cornerKmh * cornerFactor_ / 3.6;
                // Plan gently, so the car is down to corner speed a few metres early.
                limit = d < 8 ? vc : std::sqrt(vc * vc + 2 * 1.0 * (d - 8));
            }
            if (limit >= 0) {
                target = std::min(target, limit);
            }
        }
        const double wanted = std::clamp(0.9 * (target - car->v), -3.5, 1.9);
        SmoothTo(car, wanted);
        car->v = std::max(0.0, car->v + car->a * kStepS);
        car->s += car->v * kStepS;
    }

private:
    static void SmoothTo(CarState* car, double wanted) {
        // A driver's foot cannot change the acceleration instantly (jerk limit).
        const double maxChange = 4.0 * kStepS;
        car->a += std::clamp(wanted - car->a, -maxChange, maxChange);
        if (car->v <= 0 && car->a < 0) {
            car->a = 0;
        }
    }

    double cornerFactor_ = 1.0;
    double timeS_ = 0;
    double dwellLeft_ = 0;
    double passedUntil_ = -1e9;
};

struct Sample {
    double timeS;
    CarState car;
};

// Car states every 100 ms over [offsetMs, offsetMs + durationMs) of a drive by `controller`
// from `car`.
std::vector<Sample> SampleDrive(DriveController controller, CarState car, int offsetMs,
                                int durationMs) {
    std::vector<Sample> out;
    const long steps = (static_cast<long>(offsetMs) + durationMs) / 10;
    for (long i = 0; i <= steps; ++i) {
        const long ms = i * 10;
        if (ms >= offsetMs && (ms - offsetMs) % 100 == 0 && ms - offsetMs < durationMs) {
            out.push_back({(ms - offsetMs) / 1000.0, car});
        }
        controller.Step(&car);
    }
    return out;
}

// The same over the demo drive from its start.
std::vector<Sample> SimulateDrive(int offsetMs, int durationMs) {
    return SampleDrive(DriveController(), CarState(), offsetMs, durationMs);
}

double DriveDistanceAt(int offsetMs) {
    DriveController controller;
    CarState car;
    for (long i = 0; i < offsetMs / 10; ++i) {
        controller.Step(&car);
    }
    return car.s;
}

// Cruising at 50 km/h, an emergency stop at about -0.8 g halfway through, a pause, moving off.
std::vector<Sample> SimulateHardBraking(int offsetMs, int durationMs) {
    std::vector<Sample> out;
    CarState car;
    car.s = DriveDistanceAt(offsetMs);
    car.v = 50 / 3.6;
    const double brakeAt = durationMs / 2000.0;
    double stoppedAt = -1;
    const long steps = durationMs / 10;
    for (long i = 0; i < steps; ++i) {
        const double t = i * kStepS;
        if (i % 10 == 0) {
            out.push_back({t, car});
        }
        double wanted;
        if (t < brakeAt) {
            wanted = 0.5 * (50 / 3.6 - car.v);
        } else if (car.v > 0 && stoppedAt < 0) {
            wanted = -0.8 * kGravity;
        } else {
            if (stoppedAt < 0) {
                stoppedAt = t;
            }
            wanted = t - stoppedAt < 2.0 ? 0 : std::clamp(0.8 * (25 / 3.6 - car.v), -2.0, 1.5);
        }
        // Emergency braking builds up within about 0.2 s; everything else is gentler.
        const double maxChange = (t >= brakeAt && stoppedAt < 0 ? 45.0 : 5.0) * kStepS;
        car.a += std::clamp(wanted - car.a, -maxChange, maxChange);
        if (stoppedAt >= 0 && t - stoppedAt < 2.0) {
            car.a = 0;
            // The body pitches back once the car stands.
            const double since = t - stoppedAt;
            car.bump = 0.18 * std::exp(-since / 0.25) * std::cos(2 * kPi * 2.0 * since);
        } else {
            car.bump = 0;
        }
        car.v = std::max(0.0, car.v + car.a * kStepS);
        car.s += car.v * kStepS;
    }
    return out;
}

// The evening drive: along Teheran-ro at 40 km/h into the right turn at Seolleung station,
// taken at half as fast again as the corner speed. The turn comes at three quarters of the
// drive (at most 8 s in), so with two recordings it lies inside the second.
constexpr size_t kSharpTurnWaypoint = 2;
constexpr double kEveningKmh = 40;
constexpr double kEagerCornerFactor = 1.5;

std::vector<Sample> SimulateSharpTurn(int offsetMs, int durationMs, int storyMs) {
    const double turnAtS = std::min(8.0, 0.75 * std::max(storyMs, offsetMs + durationMs) / 1000.0);
    CarState car;
    car.v = kEveningKmh / 3.6;
    car.s = DemoRoute().WaypointAt(kSharpTurnWaypoint) - car.v * turnAtS;
    return SampleDrive(DriveController(kEagerCornerFactor), car, offsetMs, durationMs);
}

struct WallClock {
    std::tm local{};
    std::tm utc{};
};

WallClock ClockAt(std::time_t t0, int seconds) {
    WallClock c;
    const std::time_t t = t0 + seconds;
    localtime_r(&t, &c.local);
    gmtime_r(&t, &c.utc);
    return c;
}

std::string NmeaLatLon(double degrees, int degreeDigits) {
    const double a = std::fabs(degrees);
    int d = static_cast<int>(a);
    double m = (a - d) * 60.0;
    if (m >= 59.99995) {  // keep the rounded minutes below 60
        m = 0;
        ++d;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%07.4f", degreeDigits, d, m);
    return buf;
}

std::string WithChecksum(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "*%02X", sum);
    return "G$" + body + buf;
}

// Rounded as written, without a "-0.00".
double Clamp2(double v) {
    return std::round(std::clamp(v, -9.99, 9.99) * 100.0) / 100.0 + 0.0;
}

std::string GSensorLine(double x, double y, double z) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[X:%+5.2f Y:%+5.2f Z:%+5.2f]", Clamp2(x), Clamp2(y), Clamp2(z));
    return buf;
}

}  // namespace

std::vector<DemoTelemetryLine> MakeDemoTelemetry(DemoScenario scenario, const DemoLocalTime& start,
                                                 int durationMs, int driveOffsetMs, int storyMs) {
    std::vector<DemoTelemetryLine> lines;
    if (durationMs <= 0) {
        return lines;
    }
    driveOffsetMs = std::max(0, driveOffsetMs);
    std::tm tm{};
    tm.tm_year = start.year - 1900;
    tm.tm_mon = start.month - 1;
    tm.tm_mday = start.day;
    tm.tm_hour = start.hour;
    tm.tm_min = start.minute;
    tm.tm_sec = start.second;
    tm.tm_isdst = -1;
    const std::time_t t0 = std::mktime(&tm);

    std::vector<Sample> samples;
    if (scenario == DemoScenario::kDrive) {
        samples = SimulateDrive(driveOffsetMs, durationMs);
    } else if (scenario == DemoScenario::kHardBraking) {
        samples = SimulateHardBraking(driveOffsetMs, durationMs);
    } else if (scenario == DemoScenario::kSharpTurn) {
        samples = SimulateSharpTurn(driveOffsetMs, durationMs, storyMs);
    } else {
        for (int ms = 0; ms < durationMs; ms += 100) {
            samples.push_back({ms / 1000.0, CarState{}});
        }
    }

    std::mt19937 rng(static_cast<unsigned>(scenario) * 7919u +
                     static_cast<unsigned>(driveOffsetMs));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto noise = [&](double amplitude) { return amplitude * 0.5 * (unit(rng) + unit(rng)); };
    const Route& route = DemoRoute();
    double gpsDriftX = 0, gpsDriftY = 0;
    const double knockAt = durationMs * 0.6 / 1000.0;

    for (const Sample& sample : samples) {
        const int ms = static_cast<int>(std::lround(sample.timeS * 1000));
        const CarState& car = sample.car;
        double x, y, z;
        if (scenario == DemoScenario::kParkedNoFix) {
            // A parked car: sensor noise only, and one light knock on the body.
            const double since = sample.timeS - knockAt;
            const double knock =
                since >= 0 ? std::exp(-since / 0.3) * std::cos(2 * kPi * 1.5 * since) : 0;
            x = noise(0.01) + 0.05 * knock;
            y = kVerticalRest + noise(0.01) + 0.08 * knock;
            z = noise(0.01) + 0.15 * knock;
        } else {
            const double speedShake = std::min(1.0, car.v / 15.0);
            x = car.a / kGravity + car.bump + noise(0.02 + 0.02 * speedShake);
            y = kVerticalRest + noise(0.015 + 0.05 * speedShake);
            z = car.v * car.v * route.Curvature(car.s) / kGravity + noise(0.02 + 0.02 * speedShake);
        }
        lines.push_back({ms, GSensorLine(x, y, z)});

        if (ms % 1000 != 0) {
            continue;
        }
        const int second = ms / 1000;
        const WallClock clock = ClockAt(t0, second);
        char timeText[48], dateText[48];
        std::snprintf(timeText, sizeof timeText, "%02d%02d%02d.00", clock.utc.tm_hour,
                      clock.utc.tm_min, clock.utc.tm_sec);
        std::snprintf(dateText, sizeof dateText, "%02d%02d%02d", clock.utc.tm_mday,
                      clock.utc.tm_mon + 1, clock.utc.tm_year % 100);
        double kmh = 0;
        if (scenario == DemoScenario::kParkedNoFix) {
            lines.push_back({ms + 1, WithChecksum(std::string("GPRMC,") + timeText +
                                                  ",V,,,,,0.00,0.00," + dateText + ",,,N")});
        } else {
            gpsDriftX = 0.9 * gpsDriftX + noise(0.6);
            gpsDriftY = 0.9 * gpsDriftY + noise(0.6);
            Point p = route.At(car.s);
            p.x += gpsDriftX;
            p.y += gpsDriftY;
            double lat, lon;
            route.ToLatLon(p, &lat, &lon);
            double course = route.Heading(car.s) * 180.0 / kPi + noise(0.8);
            course = std::fmod(course + 720.0, 360.0);
            // Both records carry the same speed, each in its own unit, rounded as written.
            const double knots = std::round(car.v * 3.6 / 1.852 * 100.0) / 100.0;
            kmh = knots * 1.852;
            char body[160];
            std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%c,%s,%c,%.2f,%.2f,%s,,,A", timeText,
                          NmeaLatLon(lat, 2).c_str(), lat >= 0 ? 'N' : 'S',
                          NmeaLatLon(lon, 3).c_str(), lon >= 0 ? 'E' : 'W', knots, course,
                          dateText);
            lines.push_back({ms + 1, WithChecksum(body)});
        }
        char record[96];
        std::snprintf(record, sizeof record, "P$%02d%02d%02d,%02d%02d%02d,%06.2f",
                      clock.local.tm_mday, clock.local.tm_mon + 1, clock.local.tm_year % 100,
                      clock.local.tm_hour, clock.local.tm_min, clock.local.tm_sec,
                      std::min(kmh, 999.99));
        lines.push_back({ms + 2, record});
    }
    // A recording shorter than the staggered lines of its last second keeps only what fits.
    while (!lines.empty() && lines.back().timeMs >= durationMs) {
        lines.pop_back();
    }
    return lines;
}

std::vector<DemoTelemetryLine> DemoTelemetryLinesOf(const std::vector<DemoCarReading>& readings,
                                                    const DemoLocalTime& start, int durationMs) {
    std::tm tm{};
    tm.tm_year = start.year - 1900;
    tm.tm_mon = start.month - 1;
    tm.tm_mday = start.day;
    tm.tm_hour = start.hour;
    tm.tm_min = start.minute;
    tm.tm_sec = start.second;
    tm.tm_isdst = -1;
    const std::time_t t0 = std::mktime(&tm);
    std::vector<DemoTelemetryLine> lines;
    lines.reserve(readings.size() * 13 / 10);
    for (const DemoCarReading& reading : readings) {
        const int ms = reading.timeMs;
        if (ms < 0 || ms >= durationMs) {
            continue;
        }
        lines.push_back({ms, GSensorLine(reading.forwardG, reading.verticalG, reading.rightG)});
        if (ms % 1000 != 0) {
            continue;
        }
        const WallClock clock = ClockAt(t0, ms / 1000);
        char timeText[48], dateText[48];
        std::snprintf(timeText, sizeof timeText, "%02d%02d%02d.00", clock.utc.tm_hour,
                      clock.utc.tm_min, clock.utc.tm_sec);
        std::snprintf(dateText, sizeof dateText, "%02d%02d%02d", clock.utc.tm_mday,
                      clock.utc.tm_mon + 1, clock.utc.tm_year % 100);
        double kmh = 0;
        if (!reading.fix) {
            lines.push_back({ms + 1, WithChecksum(std::string("GPRMC,") + timeText +
                                                  ",V,,,,,0.00,0.00," + dateText + ",,,N")});
        } else {
            const double knots = std::round(reading.speedKmh / 1.852 * 100.0) / 100.0;
            kmh = knots * 1.852;
            char body[160];
            std::snprintf(
                body, sizeof body, "GPRMC,%s,A,%s,%c,%s,%c,%.2f,%.2f,%s,,,A", timeText,
                NmeaLatLon(reading.latitude, 2).c_str(), reading.latitude >= 0 ? 'N' : 'S',
                NmeaLatLon(reading.longitude, 3).c_str(), reading.longitude >= 0 ? 'E' : 'W', knots,
                std::fmod(reading.courseDegrees + 720.0, 360.0), dateText);
            lines.push_back({ms + 1, WithChecksum(body)});
        }
        char record[96];
        std::snprintf(record, sizeof record, "P$%02d%02d%02d,%02d%02d%02d,%06.2f",
                      clock.local.tm_mday, clock.local.tm_mon + 1, clock.local.tm_year % 100,
                      clock.local.tm_hour, clock.local.tm_min, clock.local.tm_sec,
                      std::min(kmh, 999.99));
        lines.push_back({ms + 2, record});
    }
    while (!lines.empty() && lines.back().timeMs >= durationMs) {
        lines.pop_back();
    }
    return lines;
}
