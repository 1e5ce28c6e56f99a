#pragma once

#include <string>
#include <vector>

// `telemetry FOLDER --trip N`: the telemetry of a whole trip of the folder.
int RunTripTelemetry(const std::vector<std::string>& args);

// Whether the telemetry command was asked for a trip.
bool AsksForTrip(const std::vector<std::string>& args);
