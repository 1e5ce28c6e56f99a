/*
 * Sorts the recordings, then derives trips, items and kinds from that one order, so index i means
 * the same recording in all of them. It works on its own copies of the list and the trips.
 */
#include "app/main_list_fill.h"

#include "recordings/recording_scan.h"

MainListFill PrepareMainList(CSortStringArray recordings, const RecordingNameLayout& layout,
                             CRecordingTrips trips, const std::vector<RecordingField>& fields,
                             int columnCount) {
    MainListFill fill;
    recordings.Sort();
    trips.SetRecordings(recordings, layout);
    RecordingNameLayout parser = layout;
    const int count = static_cast<int>(recordings.size());
    fill.items.reserve(static_cast<size_t>(count));
    fill.kinds.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ListItemRecord item;
        item.texts = RecordingItemTexts(trips, i, fields, columnCount, parser);
        item.value = i;
        fill.items.push_back(std::move(item));
        fill.kinds.push_back(MakeRecordingRow(recordings.at(i), i, parser).kindIndex);
    }
    // Moved only now, because the loop above still reads both.
    fill.recordings = std::move(recordings);
    fill.trips = std::move(trips);
    return fill;
}
