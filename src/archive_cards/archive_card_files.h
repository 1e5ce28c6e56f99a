#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_import.h"
#include "archive/archive_types.h"
#include "archive_cards/archive_folder_setting.h"
#include "archive_cards/recording_naming.h"

// The archive's core takes plain lists of files; these read them as the viewer reads a card.

// The recording file at `path`, read by the viewer's naming; `shownPath` is what the kind
// markers are looked for in (the path below the card or the archive, with a leading "/").
// Nothing when the file is no recording.
std::optional<CardFile> ClassifyRecordingFile(const ViewerNaming& naming, const std::string& path,
                                              const std::string& shownPath);

// Every recording file on the card (front and rear), folders walked in byte order.
std::vector<CardFile> ListCardRecordings(const ViewerNaming& naming, const std::string& card);

// Whether the recording reads (its telemetry track is the part every recording has) and how
// long it lasts.
RecordingFacts InspectRecording(const std::string& path);

// The trips library's default rules, over the telemetry track of the archived files.
ArchiveTripSettings ArchiveTripsFromTelemetry();

// The volume that holds `folder`: its file system's UUID and label as udev names them; empty
// where the system does not tell (a folder standing in for a card).
CardIdentity CardVolumeOf(const std::string& folder);
