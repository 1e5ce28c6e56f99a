#pragma once

#include "archive/archive_import.h"

// The archive's trips as the viewer forms them: its user's trip gap and moment thresholds
// (Trips\GapSeconds, Trips\BrakingMilliG, Trips\AccelerationMilliG, Trips\CorneringMilliG),
// else the settings description's defaults, over the telemetry track of the archived files.
// Imports and reindexing use the same, so that the index holds the trips the viewer shows.
ArchiveTripSettings ViewerArchiveTrips();
