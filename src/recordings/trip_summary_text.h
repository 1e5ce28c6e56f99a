#pragma once

#include <QString>
#include <vector>

#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

// The texts of a trip's summary. Labels come from the window's description by key; the values
// are formatted here, in metric or imperial units (as the speed gauge's unit setting says).
struct TripFigure {
    QString key;  // the description's text of the label: "figure_start", ...
    QString value;
};

std::vector<TripFigure> TripFigures(const Trip& trip, const TripStatistics& statistics,
                                    bool imperial);

// "moment_braking", "moment_acceleration", "moment_cornering", "moment_event".
QString MomentKey(MomentKind kind);
// "-0.82 g" (two decimals, signed); empty for an event recording.
QString PeakText(const TripMoment& moment);
// "398 m", "4.46 km"; "0.25 mi", "12.3 mi".
QString DistanceText(double metres, bool imperial);
// "53.7 km/h", "33.4 mph".
QString SpeedText(double kmh, bool imperial);
// A local time of day of an instant in ms since 1970, "08:30:33".
QString ClockText(int64_t ms);
