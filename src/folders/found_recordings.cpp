#include "folders/found_recordings.h"

#include "recordings/recording_scan.h"
#include "recordings/recording_trips.h"

FoundRecordings ListFolder(const QString& folder, const QString& videoExt,
                           const RecordingNameLayout& layout, const TripRules& rules,
                           const std::vector<RecordingField>& fields, int columnCount) {
    FoundRecordings found;
    // Without "video_ext" nothing can be told a recording, and nothing is found.
    found.paths = ScanForRecordings(folder, videoExt, layout);
    found.paths.Sort();
    // Trips from the names of everything found, so a recording keeps its trip's number with
    // the events-only filter on too; the skin decides the columns.
    CRecordingTrips trips;
    trips.SetRules(rules, MomentThresholds());
    trips.SetRecordings(found.paths, layout);
    RecordingNameLayout parser = layout;
    const int count = static_cast<int>(found.paths.size());
    found.items.reserve(static_cast<size_t>(count));
    found.kinds.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ListItemRecord item;
        item.texts = RecordingItemTexts(trips, i, fields, columnCount, parser);
        item.value = i;
        found.items.push_back(std::move(item));
        found.kinds.push_back(MakeRecordingRow(found.paths.at(i), i, parser).kindIndex);
    }
    return found;
}
