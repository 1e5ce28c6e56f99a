#pragma once

#include <vector>

#include "controls/list_item_record.h"
#include "recordings/recording_list_fields.h"
#include "recordings/recording_name_layout.h"
#include "recordings/recording_trips.h"
#include "recordings/sort_string_array.h"

// The main list of a set of recordings, made ready off the user-interface thread: the
// recordings sorted, their trips, and per recording its item (texts for every column,
// value = its index) and kind.
struct MainListFill {
    CSortStringArray recordings;
    CRecordingTrips trips;
    std::vector<ListItemRecord> items;
    std::vector<int> kinds;  // KindIndex of each
};

// `trips` brings the rules and thresholds; its recordings are replaced.
MainListFill PrepareMainList(CSortStringArray recordings, const RecordingNameLayout& layout,
                             CRecordingTrips trips, const std::vector<RecordingField>& fields,
                             int columnCount);
