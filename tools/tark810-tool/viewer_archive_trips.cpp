/*
 * Takes the telemetry trip settings and replaces their gap and thresholds with the viewer's
 * values.
 */
#include "viewer_archive_trips.h"

#include "archive_cards/archive_card_files.h"
#include "viewer_skin.h"

ArchiveTripSettings ViewerArchiveTrips() {
    const ViewerSkinDefaults viewer;
    ArchiveTripSettings trips = ArchiveTripsFromTelemetry();
    // Widened before multiplying, as the product can exceed 32 bits.
    trips.rules.gapMs = int64_t{viewer.GapSeconds()} * 1000;
    // Thousandths of g to g: 350 gives 0.35.
    trips.thresholds.brakingG = viewer.BrakingMilliG() / 1000.0;
    trips.thresholds.accelerationG = viewer.AccelerationMilliG() / 1000.0;
    trips.thresholds.corneringG = viewer.CorneringMilliG() / 1000.0;
    return trips;
}
