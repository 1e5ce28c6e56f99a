#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "recordings/sort_string_array.h"
#include "trips/recording_telemetry.h"
#include "trips/trip_rules.h"
#include "trips/trip_statistics.h"

// The trips of a folder as the viewer forms them: the recordings its folder window finds,
// named by the skin's layout, each read for its telemetry, then grouped.
struct CardTripsRequest {
    std::string folder;
    std::string pack;  // empty: the viewer's pack beside the tool
    TripRules rules;
    MomentThresholds thresholds;
    bool readTelemetry = true;
};

struct CardTrips {
    QString root;                               // the folder, absolute and clean
    CSortStringArray paths;                     // sorted as the list shows them
    std::vector<TripRecordingInput> inputs;     // by path
    std::vector<RecordingTelemetry> telemetry;  // by path; unread when not asked for
    std::vector<Trip> trips;
};

bool LoadCardTrips(const CardTripsRequest& request, CardTrips* card, std::string* error);
// The same for a command: 0 with the card loaded, else the tool's error status, after the
// usage (no folder given) or the reason on standard error.
int LoadCardTripsForCommand(const CardTripsRequest& request, const char* usage, CardTrips* card);

// Reads the command line of a trip command: the folder and the options every trip command
// shares ("--skin", "--gap", "--braking", "--acceleration", "--cornering"), and through `own`
// the command's own options (`own` returns true when args[*i] was one, taking its value too,
// and sets *status on a bad one). 0, or the tool's error status after its message.
int ReadTripArguments(const std::vector<std::string>& args, const char* usage,
                      CardTripsRequest* request,
                      const std::function<bool(size_t* i, int* status)>& own);
