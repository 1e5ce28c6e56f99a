#pragma once

#include <string>

#include "archive/archive_index.h"
#include "trips/recording_telemetry.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

// Brings the index's trips up to date with its recordings, by the trips library's rules: the
// trips are formed from what the index holds (kind, start by name and by GPS, length), and only
// a trip whose recordings changed has its figures and moments computed again from the
// recordings' telemetry (read through `source` from the archive's files); trips no longer
// formed go. Runs in one transaction. False with one sentence in *error.
bool UpdateArchiveTrips(ArchiveIndex& index, const std::string& archiveRoot,
                        const TelemetryLineSource& source, const TripRules& rules,
                        const MomentThresholds& thresholds, std::string* error);
