#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "archive/archive_search.h"

// What the search window's fields say, before they are checked.
struct ArchiveSearchForm {
    // The time range, local wall clock as the camera names its recordings; off: any time.
    bool timeRange = false;
    QDateTime from;
    QDateTime to;
    int kind = 0;    // ArchiveSearchKinds
    int moment = 0;  // ArchiveSearchMoments
    int place = 0;   // ArchiveSearchPlaces
    QString latitude;
    QString longitude;
    QString radiusM;
    // The map's visible area, when the map told it.
    std::optional<GeoBox> visibleArea;
};

// The entries of the window's lists, in their order.
enum ArchiveSearchKinds { kAnyKind = 0, kNormalKind, kEventKind, kParkingKind, kKindCount };
enum ArchiveSearchMoments {
    kAnyMoment = 0,
    kBrakingMoment,
    kAccelerationMoment,
    kCorneringMoment,
    kEventMoment,
    kMomentCount
};
enum ArchiveSearchPlaces { kAnyPlace = 0, kNearPoint, kVisibleArea, kPlaceCount };

// A radius of more than this is no place but a region, better found by time.
inline constexpr double kMaxSearchRadiusM = 100000;

// The query the form asks for; nothing, with one sentence naming the field and its range,
// when a field is out of it.
std::optional<ArchiveSearchQuery> QueryOfForm(const ArchiveSearchForm& form, QString* refusal);

// Seconds since 1970 of a local wall-clock time read as if it were UTC, as the archive keeps
// the camera's names.
int64_t WallClockSeconds(const QDateTime& local);

// One row of the results: what the list shows and where a double-click plays from.
struct ArchiveSearchRow {
    QString start;    // "2026-03-14 08:30:00", empty when the name gives none
    QString kind;     // "Normal", "Event", "Parking"
    QString length;   // "1:00"
    QString atPlace;  // the wall clock of the first pass ("08:30:12"), "+N" more passes
    QString moments;  // "2 braking, 1 cornering"
    int64_t playFromMs = 0;
};

// The first pass for a search by place, else the first moment for one by moment, else the
// start.
ArchiveSearchRow RowOfHit(const ArchiveSearchHit& hit);
