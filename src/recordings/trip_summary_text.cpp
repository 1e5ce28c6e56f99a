/*
 * Turns the numbers of a trip into the key and value pairs that its summary shows. TripFigures
 * sets their order and leaves out figures that have no data behind them, passing distances, speeds
 * and times of day to the small formatters. These keep no state, so they serve for single values
 * as well. Distances arrive in metres and speeds in km/h whatever the unit setting, and the
 * conversion to miles happens here.
 */
#include "recordings/trip_summary_text.h"

#include <QDateTime>
#include <cmath>

#include "recordings/recording_list_fields.h"

namespace {

constexpr double kMetresPerMile = 1609.344;

}  // namespace

QString ClockText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

QString DistanceText(double metres, bool imperial) {
    if (imperial) {
        const double miles = metres / kMetresPerMile;
        // Two decimals below 10 miles and one from there on: 12000 m gives "7.46 mi", 20000 m
        // gives "12.4 mi".
        return QStringLiteral("%1 mi").arg(miles, 0, 'f', miles < 10 ? 2 : 1);
    }
    if (metres < 1000) {
        return QStringLiteral("%1 m").arg(std::llround(metres));
    }
    // The decimals change at 100 km: 4460 m gives "4.46 km", 150000 m gives "150.0 km".
    return QStringLiteral("%1 km").arg(metres / 1000, 0, 'f', metres < 100000 ? 2 : 1);
}

QString SpeedText(double kmh, bool imperial) {
    if (imperial) {
        // From km/h to metres per hour, then to miles: 53.7 * 1000 / 1609.344 is 33.37, shown as
        // "33.4 mph".
        return QStringLiteral("%1 mph").arg(kmh * 1000 / kMetresPerMile, 0, 'f', 1);
    }
    return QStringLiteral("%1 km/h").arg(kmh, 0, 'f', 1);
}

QString MomentKey(MomentKind kind) {
    // There is no default label, so a compiler that checks switches can point out a kind added
    // later; until then such a kind gets the event key below.
    switch (kind) {
        case MomentKind::kHarshBraking:
            return QStringLiteral("moment_braking");
        case MomentKind::kHarshAcceleration:
            return QStringLiteral("moment_acceleration");
        case MomentKind::kSharpCornering:
            return QStringLiteral("moment_cornering");
        case MomentKind::kEventRecording:
            break;
    }
    return QStringLiteral("moment_event");
}

QString PeakText(const TripMoment& moment) {
    if (moment.kind == MomentKind::kEventRecording) {
        return QString();
    }
    // Only the plus needs adding, since a negative number brings its own minus: 0.5 gives "+0.50
    // g".
    return QStringLiteral("%1%2 g")
        .arg(moment.peakG >= 0 ? QStringLiteral("+") : QString())
        .arg(moment.peakG, 0, 'f', 2);
}

std::vector<TripFigure> TripFigures(const Trip& trip, const TripStatistics& statistics,
                                    bool imperial) {
    std::vector<TripFigure> figures;
    // A trip without a known start has no clock times to show, but its duration below is still
    // given.
    if (trip.hasStart) {
        figures.push_back(
            {QStringLiteral("figure_start"), QDateTime::fromMSecsSinceEpoch(statistics.startMs)
                                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        figures.push_back({QStringLiteral("figure_end"), ClockText(statistics.endMs)});
    }
    figures.push_back({QStringLiteral("figure_duration"), LengthText(statistics.durationMs)});
    figures.push_back({QStringLiteral("figure_recordings"), QString::number(trip.members.size())});
    // Without a single fix there is no distance or speed to tell, rather than a zero.
    if (statistics.fixCount > 0) {
        figures.push_back(
            {QStringLiteral("figure_distance"), DistanceText(statistics.distanceM, imperial)});
        figures.push_back(
            {QStringLiteral("figure_top_speed"), SpeedText(statistics.topSpeedKmh, imperial)});
        figures.push_back({QStringLiteral("figure_average_speed"),
                           SpeedText(statistics.averageMovingSpeedKmh, imperial)});
    }
    figures.push_back({QStringLiteral("figure_events"), QString::number(statistics.eventCount)});
    return figures;
}
