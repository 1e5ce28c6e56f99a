#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "recordings/recording_name_layout.h"
#include "recordings/recording_telemetry.h"
#include "recordings/trip_rules.h"

// The trip inputs of a list of recordings from their names alone: kind and the start the
// camera's clock gave (read in upper case, as the lists compare markers with it). Start times
// from GPS and durations are filled in later, by whoever reads the recordings.
std::vector<TripRecordingInput> TripInputsFromNames(const QStringList& paths,
                                                    const RecordingNameLayout& layout);

// What a recording's telemetry adds: its start by GPS and, unless already known, its length.
void RefineTripInput(TripRecordingInput* input, const RecordingTelemetry& telemetry);

// The telemetry of each member of `trip` from a table by input (null where none was read).
std::vector<const RecordingTelemetry*> MemberTelemetry(
    const Trip& trip, const std::vector<RecordingTelemetry>& byInput);
