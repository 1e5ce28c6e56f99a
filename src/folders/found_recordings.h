#pragma once

#include <QString>
#include <vector>

#include "controls/list_item_record.h"
#include "recordings/recording_list_fields.h"
#include "recordings/recording_name_layout.h"
#include "recordings/sort_string_array.h"
#include "trips/trip_rules.h"

// What the folder window lists of a folder: its recordings sorted by file name and, for each,
// the item of the list (texts for every column, value = its index) and its kind.
struct FoundRecordings {
    CSortStringArray paths;
    std::vector<ListItemRecord> items;
    std::vector<int> kinds;  // KindIndex of each
};

// Walks `folder` as the folder window does and makes the items of a list of `columnCount`
// columns showing `fields`, with trips grouped by `rules`. Touches nothing shared: it runs
// off the user-interface thread, so that a card of many thousand recordings on a slow reader
// does not hold the window up.
FoundRecordings ListFolder(const QString& folder, const QString& videoExt,
                           const RecordingNameLayout& layout, const TripRules& rules,
                           const std::vector<RecordingField>& fields, int columnCount);
