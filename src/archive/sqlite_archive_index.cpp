/*
 * Keeps the archive's index in one SQLite file: recordings with their tracks, imports and cards,
 * trips and their moments. Open() makes the connection and Prepare() brings the schema up to date
 * before the index is handed out. The methods build SQL and pass it to a few private helpers:
 * Change() and Execute() write, Query() reads and turns a failure into fewer or no rows, and
 * QueryChecked() reads and reports it. Rows become objects by column position, so each SELECT and
 * its reader must change together. Changes of several steps are grouped by the caller with
 * Begin(), Commit() and Rollback().
 */
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "archive/archive_index.h"

namespace {

// sqlite3_close() refuses to close a connection that still has unfinalized statements. The methods
// below hold theirs in a local Statement, so none is left when the index goes.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The steps from one schema version to the next; entry i brings version i to i + 1.
// A step is only ever appended, never changed, so every archive takes the same path.
const char* const kMigrations[] = {
    // 0 -> 1: cards, imports, recordings; trips, their moments and recordings, and each
    // recording's simplified track with its bounding box in an R*Tree for place queries.
    R"sql(
    CREATE TABLE cards(
        id INTEGER PRIMARY KEY,
        serial TEXT NOT NULL,
        label TEXT NOT NULL,
        UNIQUE(serial, label));
    CREATE TABLE imports(
        id TEXT PRIMARY KEY,
        card_id INTEGER NOT NULL REFERENCES cards(id),
        started INTEGER NOT NULL);
    CREATE TABLE recordings(
        id INTEGER PRIMARY KEY,
        path TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        kind TEXT NOT NULL,
        channel TEXT NOT NULL,
        start INTEGER,
        length_ms INTEGER NOT NULL,
        size INTEGER NOT NULL,
        sha256 TEXT NOT NULL,
        channels INTEGER NOT NULL,
        damage TEXT NOT NULL,
        gps_start_ms INTEGER,
        import_id TEXT REFERENCES imports(id));
    CREATE INDEX recordings_by_name ON recordings(name);
    CREATE INDEX recordings_by_start ON recordings(start);
    CREATE TABLE trips(
        id INTEGER PRIMARY KEY,
        start_ms INTEGER NOT NULL,
        end_ms INTEGER NOT NULL,
        distance_m REAL NOT NULL,
        top_speed_kmh REAL NOT NULL,
        average_speed_kmh REAL NOT NULL,
        event_count INTEGER NOT NULL);
    CREATE TABLE trip_recordings(
        trip_id INTEGER NOT NULL REFERENCES trips(id) ON DELETE CASCADE,
        recording_id INTEGER NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        PRIMARY KEY(trip_id, position));
    CREATE TABLE moments(
        id INTEGER PRIMARY KEY,
        trip_id INTEGER NOT NULL REFERENCES trips(id) ON DELETE CASCADE,
        recording_id INTEGER NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,
        kind TEXT NOT NULL,
        offset_ms INTEGER NOT NULL,
        trip_offset_ms INTEGER NOT NULL,
        peak_g REAL NOT NULL);
    CREATE TABLE tracks(
        recording_id INTEGER PRIMARY KEY REFERENCES recordings(id) ON DELETE CASCADE,
        points BLOB NOT NULL);
    CREATE VIRTUAL TABLE track_boxes USING rtree(
        recording_id, min_lat, max_lat, min_lon, max_lon);
    )sql",
    // 1 -> 2: the user's keep marks, and the lookups a recording's removal makes in its
    // trips and moments.
    R"sql(
    ALTER TABLE recordings ADD COLUMN kept INTEGER NOT NULL DEFAULT 0;
    CREATE INDEX trip_recordings_by_recording ON trip_recordings(recording_id);
    CREATE INDEX moments_by_recording ON moments(recording_id);
    )sql",
    // 2 -> 3: each recording's folder (the path up to its last "/"), so the two channels of a
    // recording find each other through one index instead of cutting every path apart; and on
    // a front its rear file (the first by path in its folder with its start and kind), kept by
    // the triggers through every insert, change and removal, so a search reads it off the row.
    R"sql(
    ALTER TABLE recordings ADD COLUMN folder TEXT NOT NULL DEFAULT '';
    UPDATE recordings SET folder = rtrim(path, replace(path, '/', ''));
    CREATE INDEX recordings_by_folder ON recordings(folder, start, kind, channel, path);
    ALTER TABLE recordings ADD COLUMN rear_id INTEGER;
    UPDATE recordings SET rear_id = (SELECT o.id FROM recordings o WHERE o.folder = recordings.folder
        AND o.start = recordings.start AND o.kind = recordings.kind AND o.channel = 'rear'
        ORDER BY o.path LIMIT 1) WHERE channel = 'front';
    CREATE TRIGGER recordings_pair_on_insert AFTER INSERT ON recordings BEGIN
        UPDATE recordings SET rear_id = CASE WHEN channel = 'front' THEN (SELECT o.id
            FROM recordings o WHERE o.folder = recordings.folder AND o.start = recordings.start
            AND o.kind = recordings.kind AND o.channel = 'rear' ORDER BY o.path LIMIT 1) END
        WHERE id = NEW.id OR (folder = NEW.folder AND start = NEW.start AND kind = NEW.kind);
    END;
    CREATE TRIGGER recordings_pair_on_delete AFTER DELETE ON recordings BEGIN
        UPDATE recordings SET rear_id = (SELECT o.id FROM recordings o
            WHERE o.folder = recordings.folder AND o.start = recordings.start
            AND o.kind = recordings.kind AND o.channel = 'rear' ORDER BY o.path LIMIT 1)
        WHERE channel = 'front' AND folder = OLD.folder AND start = OLD.start
            AND kind = OLD.kind;
    END;
    CREATE TRIGGER recordings_pair_on_update
        AFTER UPDATE OF path, folder, start, kind, channel ON recordings BEGIN
        UPDATE recordings SET rear_id = CASE WHEN channel = 'front' THEN (SELECT o.id
            FROM recordings o WHERE o.folder = recordings.folder AND o.start = recordings.start
            AND o.kind = recordings.kind AND o.channel = 'rear' ORDER BY o.path LIMIT 1) END
        WHERE id = NEW.id OR (folder = NEW.folder AND start = NEW.start AND kind = NEW.kind)
            OR (folder = OLD.folder AND start = OLD.start AND kind = OLD.kind);
    END;
    )sql",
};
// A new step without a higher version number, or the reverse, stops the build. When adding to the
// pairing triggers, note that they set only rear_id, which the update trigger does not listen to,
// so they do not set each other off. As NULL equals nothing in SQL, a front without a start gets
// no rear.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kArchiveIndexSchemaVersion);

// RecordingOfRow() reads these by position, 0 for the path to 15 for the track test. A column may
// only be added at the end or together with a change there and in Filtered(), which spells out the
// same order itself.
constexpr const char* kRecordingColumns =
    "r.path, r.name, r.kind, r.channel, r.start, r.length_ms, r.size, r.sha256, r.channels, "
    "r.damage, COALESCE(r.import_id, ''), COALESCE(c.serial, ''), COALESCE(c.label, ''),"
    " r.gps_start_ms, r.kept, EXISTS(SELECT 1 FROM tracks t0 WHERE t0.recording_id = r.id)";
// Left joins, so that a recording without an import is still returned; the COALESCE calls above
// then give it an empty import id and card.
constexpr const char* kRecordingJoin =
    " FROM recordings r LEFT JOIN imports i ON i.id = r.import_id"
    " LEFT JOIN cards c ON c.id = i.card_id";

// NULL becomes an empty string. The length is asked for after the text, as SQLite may convert the
// value when the text is fetched, and taking the length from SQLite keeps any zero byte inside the
// text.
std::string Text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// A track as a blob: per point the latitude and longitude in millionths of a degree and the
// time in ms, each a 32-bit little-endian integer.
void PutInt32(std::vector<uint8_t>* out, int32_t value) {
    // Shifted as unsigned, so negative values have a defined byte pattern: -2 becomes FE FF FF FF,
    // lowest byte first. The order does not depend on the processor, so an index can move between
    // machines.
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<uint8_t>(bits >> shift));
    }
}

// The inverse of PutInt32(). Each byte is widened to unsigned before the shift; as a plain int, a
// top byte of 128 or more would be shifted into the sign.
int32_t GetInt32(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 |
                                static_cast<uint32_t>(at[3]) << 24);
}

// Twelve bytes a point. Latitude 48.137154 is stored as 48137154; the largest longitude, 180,
// gives 180000000, well within 32 bits. Rounding to a millionth of a degree moves a point by less
// than a tenth of a metre.
std::vector<uint8_t> EncodeTrack(const std::vector<TrackPoint>& track) {
    std::vector<uint8_t> bytes;
    bytes.reserve(track.size() * 12);
    for (const TrackPoint& point : track) {
        PutInt32(&bytes, static_cast<int32_t>(std::lround(point.latitude * 1e6)));
        PutInt32(&bytes, static_cast<int32_t>(std::lround(point.longitude * 1e6)));
        PutInt32(&bytes, point.timeMs);
    }
    return bytes;
}

// Reads whole points only: 30 bytes give two points and the last 6 are ignored. A null pointer,
// which SQLite returns for NULL or an empty blob, gives an empty track.
std::vector<TrackPoint> DecodeTrack(const uint8_t* bytes, size_t size) {
    std::vector<TrackPoint> track;
    for (size_t at = 0; bytes != nullptr && at + 12 <= size; at += 12) {
        track.push_back(
            {GetInt32(bytes + at) / 1e6, GetInt32(bytes + at + 4) / 1e6, GetInt32(bytes + at + 8)});
    }
    return track;
}

// Expects the columns in the order of kRecordingColumns. A kind that has no name here reads as
// normal and any channel other than "rear" as front, so a row is never refused. The track itself
// is not filled, only hasTrack.
ArchivedRecording RecordingOfRow(sqlite3_stmt* row) {
    ArchivedRecording recording;
    recording.relativePath = Text(row, 0);
    recording.name = Text(row, 1);
    recording.kind = RecordingKindFromName(Text(row, 2)).value_or(RecordingKind::kNormal);
    recording.channel = Text(row, 3) == "rear" ? RecordingChannel::kRear : RecordingChannel::kFront;
    // Reading NULL as an integer would give 0, which is a real start (midnight on 1 January 1970),
    // so the type is tested first.
    if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
        recording.startSeconds = sqlite3_column_int64(row, 4);
    }
    recording.lengthMs = sqlite3_column_int64(row, 5);
    // SQLite's integers are signed 64-bit; the size is written with the opposite cast in
    // UpsertRecording(), so it comes back unchanged.
    recording.size = static_cast<uint64_t>(sqlite3_column_int64(row, 6));
    recording.sha256 = Text(row, 7);
    recording.channels = sqlite3_column_int(row, 8);
    recording.damage = Text(row, 9);
    recording.importId = Text(row, 10);
    recording.card.serial = Text(row, 11);
    recording.card.label = Text(row, 12);
    // As with the start above, NULL must stay distinct from 0.
    if (sqlite3_column_type(row, 13) != SQLITE_NULL) {
        recording.gpsStartMs = sqlite3_column_int64(row, 13);
    }
    recording.kept = sqlite3_column_int(row, 14) != 0;
    recording.hasTrack = sqlite3_column_int(row, 15) != 0;
    return recording;
}

// The folder part of the path bound to ?1 ("2026/03/14/" of "2026/03/14/x.mp4"): the path with
// its trailing run of characters other than "/" trimmed, as the step to schema 3 cuts it. Kept
// in the column `folder` of every recording.
constexpr const char* kFolderOfPathParameter = "rtrim(?1, replace(?1, '/', ''))";

// A rear belongs to the front in its folder with the same start and kind: the recordings `o`
// and `r` are the two channels of one recording. recordings_by_folder answers it.
constexpr const char* kSameRecording =
    "o.folder = r.folder AND o.start = r.start AND o.kind = r.kind";

// The conditions of a filter on the recordings `r`, for the searches: the parameters are
// numbered ?1 (from), ?2 (to), ?3 (kind), ?4 (moment kind) and ?5 to ?8 (the box), so that
// BindFilter() binds them whichever conditions are in use. `recordingId` names the column the
// box is asked of: the moments' own recording_id lets SQLite go from the R*Tree's candidates
// straight to their moments by moments_by_recording (see FilteredMoments()).
std::string FilterConditions(const RecordingFilter& filter, const char* recordingId = "r.id") {
    // The base condition yields one row per recording: the front, or a rear that has a track and
    // no front beside it. A rear without a start matches no front, since NULL equals nothing, so
    // with a track it counts as standing alone. The other conditions are joined with AND, so each
    // can be left out independently.
    std::string where =
        std::string(
            " WHERE (r.channel = 'front' OR (EXISTS(SELECT 1 FROM tracks t2 WHERE"
            " t2.recording_id = r.id) AND NOT EXISTS(SELECT 1 FROM recordings o WHERE ") +
        kSameRecording + " AND o.channel = 'front')))";
    // Once either time limit is set, recordings without a start drop out, because a comparison
    // with NULL is not true. The range includes its start and excludes its end.
    if (filter.fromSeconds) {
        where += " AND r.start >= ?1";
    }
    if (filter.toSeconds) {
        where += " AND r.start < ?2";
    }
    if (filter.kind) {
        where += " AND r.kind = ?3";
    }
    // One moment of the kind is enough for the recording to match; its moments of other kinds are
    // not filtered here.
    if (!filter.momentKind.empty()) {
        where += " AND r.id IN (SELECT recording_id FROM moments WHERE kind = ?4)";
    }
    // Two boxes overlap when each begins before the other ends, touching edges included. A track
    // from latitude 18 to 25 meets an area from 10 to 20, since 25 >= 10 and 18 <= 20. The track
    // itself may still miss the area.
    if (filter.box) {
        where += std::string(" AND ") + recordingId +
                 " IN (SELECT recording_id FROM track_boxes WHERE max_lat >= ?5"
                 " AND min_lat <= ?6 AND max_lon >= ?7 AND min_lon <= ?8)";
    }
    return where;
}

// The numbers and the tests must mirror FilterConditions(): a condition written there without its
// value bound here would compare with NULL and match nothing.
void BindFilter(sqlite3_stmt* s, const RecordingFilter& filter) {
    // Parameters a statement does not use are refused by SQLite and ignored here.
    if (filter.fromSeconds) {
        sqlite3_bind_int64(s, 1, *filter.fromSeconds);
    }
    if (filter.toSeconds) {
        sqlite3_bind_int64(s, 2, *filter.toSeconds);
    }
    if (filter.kind) {
        // The name is a string literal that outlives the statement, so SQLite need not copy it;
        // SQLITE_TRANSIENT below makes it take its own copy.
        sqlite3_bind_text(s, 3, RecordingKindName(*filter.kind), -1, SQLITE_STATIC);
    }
    if (!filter.momentKind.empty()) {
        sqlite3_bind_text(s, 4, filter.momentKind.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (filter.box) {
        // South, north, west, east for ?5 to ?8: the track's maximum is compared with the area's
        // minimum and the reverse, so a swapped pair would lose matches without an error.
        sqlite3_bind_double(s, 5, filter.box->minLatitude);
        sqlite3_bind_double(s, 6, filter.box->maxLatitude);
        sqlite3_bind_double(s, 7, filter.box->minLongitude);
        sqlite3_bind_double(s, 8, filter.box->maxLongitude);
    }
}

class SqliteArchiveIndex final : public ArchiveIndex {
public:
    // Works in three steps: the cards by import id, the recordings with rear path and, if asked,
    // track, then the order. The two reads are separate statements, so a caller who needs them to
    // see the same state must hold a transaction. On failure `found` is left empty.
    bool Filtered(const RecordingFilter& filter, bool withTracks,
                  std::vector<FilteredRecording>* found, std::string* error) const override {
        found->clear();
        // The cards of the imports, looked up here once rather than joined to every row.
        std::map<std::string, CardIdentity> cardOfImport;
        if (!QueryChecked(
                "SELECT i.id, c.serial, c.label FROM imports i JOIN cards c ON c.id = i.card_id",
                [](sqlite3_stmt*) {},
                [&](sqlite3_stmt* row) {
                    cardOfImport[Text(row, 0)] = CardIdentity{Text(row, 1), Text(row, 2)};
                },
                error)) {
            return false;
        }
        // The columns of RecordingOfRow(), the card left to the lookup above; the rear file by
        // the front's rear_id.
        const std::string sql =
            std::string(
                "SELECT r.path, r.name, r.kind, r.channel, r.start, r.length_ms, r.size, r.sha256,"
                " r.channels, r.damage, COALESCE(r.import_id, ''), NULL, NULL, r.gps_start_ms,"
                " r.kept, t.recording_id IS NOT NULL, rear.path") +
            (withTracks ? ", t.points" : ", NULL") +
            " FROM recordings r LEFT JOIN tracks t ON t.recording_id = r.id"
            " LEFT JOIN recordings rear ON rear.id = r.rear_id" +
            FilterConditions(filter);
        if (!QueryChecked(
                sql, [&](sqlite3_stmt* s) { BindFilter(s, filter); },
                [&](sqlite3_stmt* row) {
                    FilteredRecording one;
                    // The two card columns are NULL in this SELECT and read as empty; the lookup
                    // fills them when the recording has an import.
                    one.recording = RecordingOfRow(row);
                    if (const auto card = cardOfImport.find(one.recording.importId);
                        card != cardOfImport.end()) {
                        one.recording.card = card->second;
                    }
                    one.rearPath = Text(row, 16);
                    // The blob belongs to SQLite and is good only until the next step, so
                    // DecodeTrack() copies it into points at once. Without tracks the column is
                    // NULL and the track stays empty, while hasTrack still tells whether there is
                    // one.
                    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(row, 17));
                    one.recording.track =
                        DecodeTrack(bytes, static_cast<size_t>(sqlite3_column_bytes(row, 17)));
                    found->push_back(std::move(one));
                },
                error)) {
            // Rows read before the failure are dropped, so a caller cannot take part of the answer
            // for the whole.
            found->clear();
            return false;
        }
        // By start (those without one last), then path (bytes, as SQLite compares them):
        // sorted here, in place, for SQLite's sorter would copy every row with its track once
        // more.
        std::vector<FilteredRecording>& rows = *found;
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Only indices are sorted; order[i] then names the row that belongs at place i, and the
        // rows with their tracks stay put until the loop below.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const ArchivedRecording& x = rows[a].recording;
            const ArchivedRecording& y = rows[b].recording;
            if (x.startSeconds.has_value() != y.startSeconds.has_value()) {
                return x.startSeconds.has_value();
            }
            // Two missing starts compare equal here and fall through to the path, so neither empty
            // value is read. Paths are unique, which makes the order complete and the same every
            // time.
            if (x.startSeconds != y.startSeconds) {
                return *x.startSeconds < *y.startSeconds;
            }
            return x.relativePath < y.relativePath;
        });
        // Each place takes the row order names for it, cycle by cycle.
        std::vector<bool> placed(rows.size());
        // With order {2, 0, 1}, row 0 is held aside, place 0 takes row 2, place 2 takes row 1, and
        // place 1, whose source is the start of the cycle, takes the held row. Each row is moved
        // about once and no second vector of rows is needed.
        for (size_t start = 0; start < rows.size(); ++start) {
            if (placed[start]) {
                continue;
            }
            FilteredRecording held = std::move(rows[start]);
            for (size_t at = start;;) {
                placed[at] = true;
                const size_t from = order[at];
                // The source is the cycle's first row, which has already been overwritten; its
                // content is in `held`. A row already in its place ends here at once, moved out
                // and back.
                if (from == start) {
                    rows[at] = std::move(held);
                    break;
                }
                rows[at] = std::move(rows[from]);
                at = from;
            }
        }
        return true;
    }

    // The moments of the recordings that Filtered() would find for the same filter, though by
    // bounding box only. SearchArchive() matches them to its hits by path. The kind is tested
    // twice: once to choose the recordings, once more on the moment, as a chosen recording may
    // have moments of other kinds too.
    bool FilteredMoments(const RecordingFilter& filter, std::vector<ArchivedMoment>* found,
                         std::string* error) const override {
        found->clear();
        // With a place, from the R*Tree's candidates to their moments first (CROSS JOIN keeps
        // that order), then only the recordings that have moments: SQLite would otherwise read
        // every candidate's recording before looking for its moments.
        const std::string sql =
            std::string(
                "SELECT r.path, m.kind, m.offset_ms, m.trip_offset_ms, m.peak_g FROM moments m") +
            (filter.box ? " CROSS JOIN" : " JOIN") + " recordings r ON r.id = m.recording_id" +
            FilterConditions(filter, "m.recording_id") +
            (filter.momentKind.empty() ? "" : " AND m.kind = ?4") +
            " ORDER BY r.path, m.offset_ms, m.id";
        // Binding by BindFilter() works although the moment kind appears twice in the text: ?4 is
        // one parameter wherever it is used.
        return QueryChecked(
            sql, [&](sqlite3_stmt* s) { BindFilter(s, filter); },
            [&](sqlite3_stmt* row) {
                ArchivedMoment moment;
                moment.recording = Text(row, 0);
                moment.kind = Text(row, 1);
                moment.offsetMs = sqlite3_column_int64(row, 2);
                moment.tripOffsetMs = sqlite3_column_int64(row, 3);
                moment.peakG = sqlite3_column_double(row, 4);
                found->push_back(moment);
            },
            error);
    }

    // Reads all trips first, then for each one its recordings and its moments. A trip whose
    // recordings have been removed still appears, with an empty list; UpdateArchiveTrips() relies
    // on that to clear it away. The id is needed by RemoveTrip().
    std::vector<ArchivedTrip> AllTrips() const override {
        std::vector<ArchivedTrip> trips;
        Query(
            "SELECT id, start_ms, end_ms, distance_m, top_speed_kmh, average_speed_kmh,"
            " event_count FROM trips ORDER BY start_ms, id",
            nullptr, [&](sqlite3_stmt* row) {
                ArchivedTrip trip;
                trip.id = sqlite3_column_int64(row, 0);
                trip.startMs = sqlite3_column_int64(row, 1);
                trip.endMs = sqlite3_column_int64(row, 2);
                trip.distanceM = sqlite3_column_double(row, 3);
                trip.topSpeedKmh = sqlite3_column_double(row, 4);
                trip.averageSpeedKmh = sqlite3_column_double(row, 5);
                trip.eventCount = sqlite3_column_int(row, 6);
                trips.push_back(trip);
            });
        for (ArchivedTrip& trip : trips) {
            const auto bindTrip = [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, trip.id); };
            // The order by position gives back the list as AddTrip() received it.
            // UpdateArchiveTrips() compares these lists whole, so another order would make every
            // trip of several recordings look changed.
            Query(
                "SELECT r.path FROM trip_recordings t JOIN recordings r ON r.id = t.recording_id"
                " WHERE t.trip_id = ?1 ORDER BY t.position",
                bindTrip, [&](sqlite3_stmt* row) { trip.recordings.push_back(Text(row, 0)); });
            Query(
                "SELECT r.path, m.kind, m.offset_ms, m.trip_offset_ms, m.peak_g FROM moments m"
                " JOIN recordings r ON r.id = m.recording_id WHERE m.trip_id = ?1"
                " ORDER BY m.trip_offset_ms, m.id",
                bindTrip, [&](sqlite3_stmt* row) {
                    ArchivedMoment moment;
                    moment.recording = Text(row, 0);
                    moment.kind = Text(row, 1);
                    moment.offsetMs = sqlite3_column_int64(row, 2);
                    moment.tripOffsetMs = sqlite3_column_int64(row, 3);
                    moment.peakG = sqlite3_column_double(row, 4);
                    trip.moments.push_back(moment);
                });
        }
        return trips;
    }

    // Writes the trip's row, then its recordings, then its moments. The given trip's own id is not
    // used; SQLite assigns one. A failure part way leaves the rows already written, so the caller
    // should hold a transaction and roll it back, as UpdateArchiveTrips() does.
    bool AddTrip(const ArchivedTrip& trip, std::string* error) override {
        if (!Change(
                "INSERT INTO trips(start_ms, end_ms, distance_m, top_speed_kmh,"
                " average_speed_kmh, event_count) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                [&](sqlite3_stmt* s) {
                    sqlite3_bind_int64(s, 1, trip.startMs);
                    sqlite3_bind_int64(s, 2, trip.endMs);
                    sqlite3_bind_double(s, 3, trip.distanceM);
                    sqlite3_bind_double(s, 4, trip.topSpeedKmh);
                    sqlite3_bind_double(s, 5, trip.averageSpeedKmh);
                    sqlite3_bind_int(s, 6, trip.eventCount);
                },
                error)) {
            return false;
        }
        // Must be read before the next insert, which would replace it with its own row's id.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(m_db.get());
        for (size_t i = 0; i < trip.recordings.size(); ++i) {
            // The path is turned into the recording's id inside the statement. If no recording has
            // that path, the SELECT yields no row: nothing is inserted and the call still
            // succeeds.
            if (!Change(
                    "INSERT INTO trip_recordings(trip_id, recording_id, position)"
                    " SELECT ?1, id, ?3 FROM recordings WHERE path = ?2",
                    [&](sqlite3_stmt* s) {
                        sqlite3_bind_int64(s, 1, id);
                        sqlite3_bind_text(s, 2, trip.recordings[i].c_str(), -1, SQLITE_TRANSIENT);
                        // Positions count from 0 and form the key together with the trip, so the
                        // same recording list always reads back in the same order.
                        sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(i));
                    },
                    error)) {
                return false;
            }
        }
        for (const ArchivedMoment& moment : trip.moments) {
            // As above, a moment whose recording is not in the index is passed over without an
            // error.
            if (!Change(
                    "INSERT INTO moments(trip_id, recording_id, kind, offset_ms,"
                    " trip_offset_ms, peak_g) SELECT ?1, id, ?3, ?4, ?5, ?6 FROM recordings"
                    " WHERE path = ?2",
                    [&](sqlite3_stmt* s) {
                        sqlite3_bind_int64(s, 1, id);
                        sqlite3_bind_text(s, 2, moment.recording.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(s, 3, moment.kind.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_int64(s, 4, moment.offsetMs);
                        sqlite3_bind_int64(s, 5, moment.tripOffsetMs);
                        sqlite3_bind_double(s, 6, moment.peakG);
                    },
                    error)) {
                return false;
            }
        }
        return true;
    }

    bool RemoveTrip(int64_t id, std::string* error) override {
        return Change(
            "DELETE FROM trips WHERE id = ?1",
            [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, id); }, error);
    }

    // Takes over the open connection; the file name serves only the error sentences. The index is
    // not ready for use until Prepare() has returned true.
    SqliteArchiveIndex(Database db, std::string file)
        : m_db(std::move(db)), m_file(std::move(file)) {}

    bool Prepare(bool writable, std::string* error) {
        // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(m_db.get(), 10000);
        if (writable) {
            // WAL: readers keep reading while the one writer adds. FULL: a committed entry
            // outlives a power cut, as the file it names does.
            if (!Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                         "PRAGMA foreign_keys=ON;",
                         error)) {
                return false;
            }
        }
        // A new file reports version 0. So does a file that is no database, because
        // SchemaVersion() reads through Query(), which hides failures; HasTables() tells the two
        // apart for a reader.
        const int version = SchemaVersion();
        // Checked for writers too: going on could damage rows whose meaning this program does not
        // know.
        if (version > kArchiveIndexSchemaVersion) {
            *error = "The archive index \"" + m_file + "\" has schema version " +
                     std::to_string(version) + ", newer than this program knows (" +
                     std::to_string(kArchiveIndexSchemaVersion) + ").";
            return false;
        }
        bool hasTables = true;
        if (version == 0 && !writable && !HasTables(&hasTables, error)) {
            return false;  // not a database at all
        }
        if (version == 0 && !writable && !hasTables) {
            // A first import killed before its first commit left the file without a table:
            // it holds nothing yet.
            m_neverWritten = true;
            return true;
        }
        if (version < kArchiveIndexSchemaVersion && !writable) {
            *error = "The archive index \"" + m_file + "\" has schema version " +
                     std::to_string(version) + "; an import or reindex brings it up to date.";
            return false;
        }
        if (version == kArchiveIndexSchemaVersion) {
            return true;
        }
        // Every step in one transaction, so that readers see only the old version or the new.
        std::string script = "BEGIN IMMEDIATE;";
        // Entry i leads from version i to i + 1, so a file at version 1 runs entries 1 and 2 to
        // reach 3, and a new file runs them all.
        for (int step = version; step < kArchiveIndexSchemaVersion; ++step) {
            script += kMigrations[step];
        }
        // The version number is set inside the same transaction as the steps, so the file cannot
        // carry a new number with old tables or the reverse.
        script += "PRAGMA user_version=" + std::to_string(kArchiveIndexSchemaVersion) + "; COMMIT;";
        if (!Execute(script.c_str(), error)) {
            // SQLite stops the script at the failing statement and may leave the transaction open.
            // If BEGIN itself failed there is nothing to roll back, and that error is ignored.
            Execute("ROLLBACK;", nullptr);
            return false;
        }
        return true;
    }

    // Several recordings can share a camera's name, since only the path is unique; hence a list,
    // in path order.
    std::vector<ArchivedRecording> WithName(const std::string& name) const override {
        std::vector<ArchivedRecording> found;
        Query(
            std::string("SELECT ") + kRecordingColumns + kRecordingJoin +
                " WHERE r.name = ?1 ORDER BY r.path",
            [&](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT); },
            [&](sqlite3_stmt* row) { found.push_back(RecordingOfRow(row)); });
        return found;
    }

    // Asks the index only, not the disk. As AtPath() reads through Query(), a failed read also
    // answers false.
    bool PathTaken(const std::string& relativePath) const override {
        return AtPath(relativePath).has_value();
    }

    // The path is unique, so the row callback runs at most once. Nothing is returned both for an
    // unknown path and for a failed read.
    std::optional<ArchivedRecording> AtPath(const std::string& relativePath) const override {
        std::optional<ArchivedRecording> found;
        Query(
            std::string("SELECT ") + kRecordingColumns + kRecordingJoin + " WHERE r.path = ?1",
            [&](sqlite3_stmt* s) {
                sqlite3_bind_text(s, 1, relativePath.c_str(), -1, SQLITE_TRANSIENT);
            },
            [&](sqlite3_stmt* row) { found = RecordingOfRow(row); });
        return found;
    }

    // UpdateArchiveTrips() depends on the path order here: its stable sort by start leaves
    // recordings of the same second in it.
    std::vector<ArchivedRecording> AllRecordings() const override {
        std::vector<ArchivedRecording> found;
        Query(std::string("SELECT ") + kRecordingColumns + kRecordingJoin + " ORDER BY r.path",
              nullptr, [&](sqlite3_stmt* row) { found.push_back(RecordingOfRow(row)); });
        return found;
    }

    std::vector<ImportRecord> AllImports() const override {
        std::vector<ImportRecord> found;
        Query(
            "SELECT i.id, c.serial, c.label, i.started FROM imports i"
            " JOIN cards c ON c.id = i.card_id ORDER BY i.started, i.id",
            nullptr, [&](sqlite3_stmt* row) {
                ImportRecord import;
                import.id = Text(row, 0);
                import.card.serial = Text(row, 1);
                import.card.label = Text(row, 2);
                import.startedSeconds = sqlite3_column_int64(row, 3);
                found.push_back(import);
            });
        return found;
    }

    // Safe to repeat: a card already known by serial and label is left as it is, and so is an
    // import whose id exists, which keeps its first start time. Cards of unknown serial share one
    // row when their labels are the same. The card must go in first, as the import looks up its
    // id.
    bool AddImport(const ImportRecord& import, std::string* error) override {
        return Change(
                   "INSERT OR IGNORE INTO cards(serial, label) VALUES(?1, ?2)",
                   [&](sqlite3_stmt* s) {
                       sqlite3_bind_text(s, 1, import.card.serial.c_str(), -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(s, 2, import.card.label.c_str(), -1, SQLITE_TRANSIENT);
                   },
                   error) &&
               Change(
                   "INSERT OR IGNORE INTO imports(id, card_id, started) SELECT ?1, id, ?4"
                   " FROM cards WHERE serial = ?2 AND label = ?3",
                   [&](sqlite3_stmt* s) {
                       sqlite3_bind_text(s, 1, import.id.c_str(), -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(s, 2, import.card.serial.c_str(), -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(s, 3, import.card.label.c_str(), -1, SQLITE_TRANSIENT);
                       sqlite3_bind_int64(s, 4, import.startedSeconds);
                   },
                   error);
    }

    bool AddRecording(const ArchivedRecording& r, std::string* error) override {
        // The entry and its track go in together or not at all.
        if (!Execute("SAVEPOINT add_recording;", error)) {
            return false;
        }
        if (!UpsertRecording(r, error) || !ReplaceTrack(r, error)) {
            // ROLLBACK TO undoes the changes but leaves the savepoint itself in place; RELEASE
            // takes it away. No error text is asked for, so the sentence from the failed step
            // stays in *error.
            Execute("ROLLBACK TO add_recording; RELEASE add_recording;", nullptr);
            return false;
        }
        return Execute("RELEASE add_recording;", error);
    }

    // Empty for an unknown path, for a recording without a track and for a failed read alike.
    std::vector<TrackPoint> TrackOf(const std::string& relativePath) const override {
        std::vector<TrackPoint> track;
        Query(
            "SELECT t.points FROM tracks t JOIN recordings r ON r.id = t.recording_id"
            " WHERE r.path = ?1",
            [&](sqlite3_stmt* s) {
                sqlite3_bind_text(s, 1, relativePath.c_str(), -1, SQLITE_TRANSIENT);
            },
            [&](sqlite3_stmt* row) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(row, 0));
                const size_t size = static_cast<size_t>(sqlite3_column_bytes(row, 0));
                track = DecodeTrack(bytes, size);
            });
        return track;
    }

    // Compares bounding boxes only, so a track that bends round the area is returned too. Both
    // channels are included, unlike in Filtered(). The test is the one FilterConditions() uses,
    // here with its own numbering.
    std::vector<ArchivedRecording> InArea(const GeoBox& area) const override {
        std::vector<ArchivedRecording> found;
        Query(
            std::string("SELECT ") + kRecordingColumns + kRecordingJoin +
                " JOIN track_boxes b ON b.recording_id = r.id"
                " WHERE b.max_lat >= ?1 AND b.min_lat <= ?2"
                " AND b.max_lon >= ?3 AND b.min_lon <= ?4 ORDER BY r.path",
            [&](sqlite3_stmt* s) {
                sqlite3_bind_double(s, 1, area.minLatitude);
                sqlite3_bind_double(s, 2, area.maxLatitude);
                sqlite3_bind_double(s, 3, area.minLongitude);
                sqlite3_bind_double(s, 4, area.maxLongitude);
            },
            [&](sqlite3_stmt* row) { found.push_back(RecordingOfRow(row)); });
        return found;
    }

    int SchemaVersion() const override {
        int version = 0;
        Query("PRAGMA user_version", nullptr,
              [&](sqlite3_stmt* row) { version = sqlite3_column_int(row, 0); });
        return version;
    }

    // Rows that refer to others go before the ones they refer to, so the foreign keys hold at each
    // statement. The tables and the schema version stay. Each DELETE commits by itself unless the
    // caller has opened a transaction.
    bool ClearAll(std::string* error) override {
        return Execute(
            "DELETE FROM track_boxes; DELETE FROM tracks; DELETE FROM moments;"
            " DELETE FROM trip_recordings; DELETE FROM trips; DELETE FROM recordings;"
            " DELETE FROM imports; DELETE FROM cards;",
            error);
    }

    // Marks path by path. An unknown path changes nothing and is no error; after a failure the
    // earlier paths keep their new mark unless the caller rolls back. The column is not one the
    // pairing trigger watches, so no rear is looked up again.
    bool SetKept(const std::vector<std::string>& relativePaths, bool kept,
                 std::string* error) override {
        for (const std::string& path : relativePaths) {
            if (!Change(
                    "UPDATE recordings SET kept = ?2 WHERE path = ?1",
                    [&](sqlite3_stmt* s) {
                        sqlite3_bind_text(s, 1, path.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_int(s, 2, kept ? 1 : 0);
                    },
                    error)) {
                return false;
            }
        }
        return true;
    }

    // The rears are chosen from the recordings table, which neither statement changes, so both
    // deletes see the same set. A rear with no front in its folder of the same start and kind
    // keeps its track, and FilterConditions() finds it by that track.
    bool DropRearTracksBesideFronts(std::string* error) override {
        const std::string rears =
            std::string(
                "(SELECT r.id FROM recordings r WHERE r.channel = 'rear' AND EXISTS("
                "SELECT 1 FROM recordings o WHERE ") +
            kSameRecording + " AND o.channel = 'front'))";
        const std::string script = "DELETE FROM track_boxes WHERE recording_id IN " + rears +
                                   "; DELETE FROM tracks WHERE recording_id IN " + rears + ";";
        return Execute(script.c_str(), error);
    }

    bool RemoveRecording(const std::string& relativePath, std::string* error) override {
        const auto bindPath = [&](sqlite3_stmt* s) {
            sqlite3_bind_text(s, 1, relativePath.c_str(), -1, SQLITE_TRANSIENT);
        };
        // The R*Tree has no foreign key; the rest goes with the entry.
        return Change(
                   "DELETE FROM track_boxes WHERE recording_id ="
                   " (SELECT id FROM recordings WHERE path = ?1)",
                   bindPath, error) &&
               Change("DELETE FROM recordings WHERE path = ?1", bindPath, error);
    }

    // IMMEDIATE takes the write lock at once, so a second writer is turned away here, after the
    // busy timeout, and not in the middle of its changes.
    bool Begin(std::string* error) override { return Execute("BEGIN IMMEDIATE;", error); }
    bool Commit(std::string* error) override { return Execute("COMMIT;", error); }
    // A failure has nowhere to go, and the usual one is that no transaction was open.
    void Rollback() override { Execute("ROLLBACK;", nullptr); }

    // Counts recording files by day, both channels, and notes whether a day has an event. The day
    // is the number of days since 1970 in the recordings' local clock; recordings without a start
    // are left out.
    std::vector<ArchivedDay> DaysWithRecordings() const override {
        std::vector<ArchivedDay> days;
        // Integer division rounds toward zero; a day before 1970 still starts at its midnight.
        Query(
            "SELECT (start - ((start % 86400) + 86400) % 86400) / 86400 AS day, COUNT(*),"
            " MAX(kind = 'event') FROM recordings WHERE start IS NOT NULL"
            " GROUP BY day ORDER BY day",
            nullptr, [&](sqlite3_stmt* row) {
                // For a start of -1 the remainder is -1, made positive as 86399; -1 - 86399 is
                // -86400, which divides to day -1. Plain division would have given 0, the wrong
                // day.
                days.push_back({sqlite3_column_int64(row, 0), sqlite3_column_int(row, 1),
                                sqlite3_column_int(row, 2) != 0});
            });
        return days;
    }

    // The end is excluded, so neighbouring ranges, such as one day after another, share no
    // recording. Recordings without a start never match.
    std::vector<ArchivedRecording> RecordingsBetween(int64_t fromSeconds,
                                                     int64_t toSeconds) const override {
        std::vector<ArchivedRecording> found;
        Query(
            std::string("SELECT ") + kRecordingColumns + kRecordingJoin +
                " WHERE r.start >= ?1 AND r.start < ?2 ORDER BY r.start, r.path",
            [&](sqlite3_stmt* s) {
                sqlite3_bind_int64(s, 1, fromSeconds);
                sqlite3_bind_int64(s, 2, toSeconds);
            },
            [&](sqlite3_stmt* row) { found.push_back(RecordingOfRow(row)); });
        return found;
    }

    // The inner join leaves out recordings without a track, and rears are left out by channel,
    // even one that has no front.
    std::vector<ArchivedRoute> RoutesBetween(int64_t fromSeconds,
                                             int64_t toSeconds) const override {
        std::vector<ArchivedRoute> routes;
        Query(
            "SELECT r.path, r.start, t.points FROM recordings r"
            " JOIN tracks t ON t.recording_id = r.id"
            " WHERE r.start >= ?1 AND r.start < ?2 AND r.channel = 'front'"
            " ORDER BY r.start, r.path",
            [&](sqlite3_stmt* s) {
                sqlite3_bind_int64(s, 1, fromSeconds);
                sqlite3_bind_int64(s, 2, toSeconds);
            },
            [&](sqlite3_stmt* row) {
                ArchivedRoute route;
                route.relativePath = Text(row, 0);
                // Cannot be NULL here: the range in the WHERE clause has already removed rows
                // without a start.
                route.startSeconds = sqlite3_column_int64(row, 1);
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(row, 2));
                route.track = DecodeTrack(bytes, static_cast<size_t>(sqlite3_column_bytes(row, 2)));
                routes.push_back(std::move(route));
            });
        return routes;
    }

private:
    // Needs the recording's row to exist, as the statements find its id by path; AddRecording()
    // therefore calls UpsertRecording() first. The old track and box are always deleted, so an
    // entry written again without a track does not keep the former one.
    bool ReplaceTrack(const ArchivedRecording& r, std::string* error) {
        const auto bindPath = [&](sqlite3_stmt* s) {
            sqlite3_bind_text(s, 1, r.relativePath.c_str(), -1, SQLITE_TRANSIENT);
        };
        if (!Change("DELETE FROM track_boxes WHERE recording_id ="
                    " (SELECT id FROM recordings WHERE path = ?1)",
                    bindPath, error) ||
            !Change("DELETE FROM tracks WHERE recording_id ="
                    " (SELECT id FROM recordings WHERE path = ?1)",
                    bindPath, error)) {
            return false;
        }
        const std::optional<GeoBox> box = BoxOfTrack(r.track);
        // Without a box no row goes into either table, and that missing row is what makes hasTrack
        // read false.
        if (!box) {
            return true;
        }
        const std::vector<uint8_t> points = EncodeTrack(r.track);
        return Change(
                   "INSERT INTO tracks(recording_id, points)"
                   " SELECT id, ?2 FROM recordings WHERE path = ?1",
                   [&](sqlite3_stmt* s) {
                       // Both inserts use ?1 for the path, so the binder of the deletes is shared
                       // and the other values start at ?2.
                       bindPath(s);
                       sqlite3_bind_blob(s, 2, points.data(), static_cast<int>(points.size()),
                                         SQLITE_TRANSIENT);
                   },
                   error) &&
               Change(
                   "INSERT INTO track_boxes(recording_id, min_lat, max_lat, min_lon, max_lon)"
                   " SELECT id, ?2, ?3, ?4, ?5 FROM recordings WHERE path = ?1",
                   [&](sqlite3_stmt* s) {
                       bindPath(s);
                       // The R*Tree stores 32-bit floats, rounding minimums down and maximums up,
                       // so a stored box may be slightly larger than the track's but never
                       // smaller.
                       sqlite3_bind_double(s, 2, box->minLatitude);
                       sqlite3_bind_double(s, 3, box->maxLatitude);
                       sqlite3_bind_double(s, 4, box->minLongitude);
                       sqlite3_bind_double(s, 5, box->maxLongitude);
                   },
                   error);
    }

    // Inserts the entry or, if its path is known, overwrites it in place. The row keeps its id, so
    // trips and moments that refer to it stay valid, which deleting and inserting anew would not
    // allow. An import id that is not in the index is stored as NULL by the subquery, so the
    // foreign key holds.
    bool UpsertRecording(const ArchivedRecording& r, std::string* error) {
        // The folder is cut by trimming from the right every character that occurs in the path
        // with its slashes removed: for "a/b/x.mp4" these are the characters of "abx.mp4", and
        // trimming stops at the last "/", leaving "a/b/". The update leaves the folder out, since
        // the same path has the same folder.
        const std::string sql =
            std::string(
                "INSERT INTO recordings(path, name, kind, channel, start, length_ms, size, sha256,"
                " channels, damage, import_id, gps_start_ms, kept, folder) VALUES(?1, ?2, ?3, ?4,"
                " ?5, ?6, ?7, ?8, ?9, ?10, (SELECT id FROM imports WHERE id = ?11), ?12, ?13, ") +
            kFolderOfPathParameter +
            ")"
            " ON CONFLICT(path) DO UPDATE SET name = excluded.name, kind = excluded.kind,"
            " channel = excluded.channel, start = excluded.start,"
            " length_ms = excluded.length_ms, size = excluded.size, sha256 = excluded.sha256,"
            " channels = excluded.channels, damage = excluded.damage,"
            " import_id = excluded.import_id, gps_start_ms = excluded.gps_start_ms,"
            " kept = MAX(kept, excluded.kept)";
        return Change(
            sql.c_str(),
            [&](sqlite3_stmt* s) {
                // ?1 is used for the path and twice more for the folder, yet is bound once.
                sqlite3_bind_text(s, 1, r.relativePath.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 3, RecordingKindName(r.kind), -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 4, r.channel == RecordingChannel::kRear ? "rear" : "front", -1,
                                  SQLITE_STATIC);
                // An unknown start is stored as NULL, not 0, so that time ranges and the pairing
                // of channels pass it over.
                if (r.startSeconds) {
                    sqlite3_bind_int64(s, 5, *r.startSeconds);
                } else {
                    sqlite3_bind_null(s, 5);
                }
                sqlite3_bind_int64(s, 6, r.lengthMs);
                sqlite3_bind_int64(s, 7, static_cast<sqlite3_int64>(r.size));
                sqlite3_bind_text(s, 8, r.sha256.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(s, 9, r.channels);
                sqlite3_bind_text(s, 10, r.damage.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 11, r.importId.c_str(), -1, SQLITE_TRANSIENT);
                if (r.gpsStartMs) {
                    sqlite3_bind_int64(s, 12, *r.gpsStartMs);
                } else {
                    sqlite3_bind_null(s, 12);
                }
                // A replaced entry keeps its mark: only SetKept() takes one away.
                sqlite3_bind_int(s, 13, r.kept ? 1 : 0);
            },
            error);
    }

    // Must be called before any other SQLite call on this connection, which could replace the
    // message; Change() and QueryChecked() call it while their statement is still alive.
    std::string Failure(const char* what) const {
        return "The archive index \"" + m_file + "\" " + what + ": " + sqlite3_errmsg(m_db.get()) +
               ".";
    }

    // Runs a script of one or more statements without parameters or results and stops at the first
    // that fails. `error` may be null, for rollbacks that must not overwrite an earlier sentence.
    bool Execute(const char* script, std::string* error) {
        char* message = nullptr;
        if (sqlite3_exec(m_db.get(), script, nullptr, nullptr, &message) == SQLITE_OK) {
            return true;
        }
        if (error != nullptr) {
            *error = "The archive index \"" + m_file +
                     "\" cannot be written: " + (message != nullptr ? message : "unknown failure") +
                     ".";
        }
        // The message was allocated by SQLite and must go back to it; null is allowed.
        sqlite3_free(message);
        return false;
    }

    // Runs one writing statement with bound values. Success means that it ran, not that it changed
    // a row: an UPDATE or DELETE that matches nothing also returns true. Only the first statement
    // in `sql` is compiled, so scripts belong in Execute(). Here `error` must not be null.
    bool Change(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                std::string* error) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
            *error = Failure("cannot be written");
            return false;
        }
        // From here the statement is finalized on every way out, also when stepping fails.
        Statement statement(raw);
        bind(raw);
        if (sqlite3_step(raw) != SQLITE_DONE) {
            *error = Failure("cannot be written");
            return false;
        }
        return true;
    }

    // Calls `row` once per result row. When the statement cannot be prepared no row comes, and
    // when stepping fails the rows end early; the caller sees neither. `bind` may be null. Text
    // and blobs handed to `row` are valid only during that call, so they must be copied there.
    void Query(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
               const std::function<void(sqlite3_stmt*)>& row) const {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            return;
        }
        Statement statement(raw);
        if (bind) {
            bind(raw);
        }
        while (sqlite3_step(raw) == SQLITE_ROW) {
            row(raw);
        }
    }

    // As Query(), for the answers a caller must be able to tell from an empty one.
    bool QueryChecked(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
                      const std::function<void(sqlite3_stmt*)>& row, std::string* error) const {
        // The tables do not exist, so preparing the statement would fail; an archive with nothing
        // in it is reported as an empty answer instead. HasTables() runs before the flag is set
        // and so does reach the file.
        if (m_neverWritten) {
            return true;
        }
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            *error = Failure("cannot be read");
            return false;
        }
        Statement statement(raw);
        // Unlike in Query(), a binder is required here; callers without parameters pass an empty
        // one.
        bind(raw);
        int status = SQLITE_ROW;
        while ((status = sqlite3_step(raw)) == SQLITE_ROW) {
            row(raw);
        }
        // The loop also ends on an error or a busy database. Only SQLITE_DONE means that all rows
        // were seen; until then, what `row` has collected may be incomplete.
        if (status != SQLITE_DONE) {
            *error = Failure("cannot be read");
            return false;
        }
        return true;
    }

    // False with the sentence when the file cannot be read as a database.
    bool HasTables(bool* any, std::string* error) const {
        *any = false;
        return QueryChecked(
            "SELECT 1 FROM sqlite_master LIMIT 1", [](sqlite3_stmt*) {},
            [&](sqlite3_stmt*) { *any = true; }, error);
    }

    // Owns the connection for the life of the index; it is closed with the object.
    Database m_db;
    std::string m_file;
    bool m_neverWritten = false;  // read only, and no table yet: every answer is empty
};

// The shared way in for both modes. Only a writer may create the file; a reader gets an error when
// it is missing. Returns null with a sentence in *error unless the index is ready for use.
std::unique_ptr<ArchiveIndex> Open(const std::string& file, bool writable, std::string* error) {
    sqlite3* raw = nullptr;
    const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // NOMUTEX leaves out SQLite's own locking on the connection, so an index must not be used by
    // two threads at the same time; each can open its own.
    const int status = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // Taken over before the status is looked at, because SQLite usually hands back a connection
    // even when opening fails, and it must be closed all the same. Its message is needed below;
    // the pointer is null only when there was no memory for it.
    Database db(raw);
    if (status != SQLITE_OK) {
        *error = "Cannot open the archive index \"" + file +
                 "\": " + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(status)) + ".";
        return nullptr;
    }
    auto index = std::make_unique<SqliteArchiveIndex>(std::move(db), file);
    // On failure the index is destroyed here and the connection with it.
    if (!index->Prepare(writable, error)) {
        return nullptr;
    }
    return index;
}

}  // namespace

// Creates the file if needed and runs any missing migrations, so opening alone can write to it.
std::unique_ptr<ArchiveIndex> OpenSqliteArchiveIndex(const std::string& file, std::string* error) {
    return Open(file, true, error);
}

// Leaves the schema alone: an older one is refused with a sentence, to be brought up to date by a
// writer.
std::unique_ptr<ArchiveIndex> OpenSqliteArchiveIndexForReading(const std::string& file,
                                                               std::string* error) {
    return Open(file, false, error);
}
