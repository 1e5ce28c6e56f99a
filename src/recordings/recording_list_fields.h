#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "recordings/recording_name_layout.h"
#include "recordings/recording_trips.h"

// What each column of a recording list shows. The skin decides: a description text names the
// columns' fields in order, and without it a list has today's three columns (kind, date, file).
enum class RecordingField { kNone, kKind, kDate, kName, kStart, kLength, kTrip };

// Words separated by spaces or commas: "kind", "date", "name", "start", "length", "trip"; any
// other word is a column left empty. An empty text gives kind, date, name.
std::vector<RecordingField> RecordingFieldsFromText(const QString& text);

// The list column (1 for the first field, after the hidden column 0) of `field`; -1 without.
int FieldColumn(const std::vector<RecordingField>& fields, RecordingField field);

// The texts of one item for a list of `columnCount` columns (the hidden column 0 included):
// the fields of recording `recording` in order, cut or padded with empty texts to the count.
std::vector<QString> RecordingItemTexts(const CRecordingTrips& trips, int recording,
                                        const std::vector<RecordingField>& fields, int columnCount,
                                        RecordingNameLayout& layout);

// The tooltip of each column of one item, as RecordingItemTexts lays them out: empty but for
// a Start that the camera's clock put elsewhere.
std::vector<QString> RecordingItemTips(const CRecordingTrips& trips, int recording,
                                       const std::vector<RecordingField>& fields, int columnCount);

// "0:06", "1:00", "1:02:05": a length to the whole second (hours only when there are some).
QString LengthText(int64_t ms);
// The start's local time of day, "08:30:00"; empty when unknown. A start more than a minute
// away from the one the recording's name gives is marked ("08:30:00 *"): the Date column
// shows the camera's name, and the two must not disagree without a word.
QString StartText(const CRecordingTrips& trips, int recording);

// How far the camera's clock was off at the recording, as its name and its start (by GPS, or
// by the clock's error at the recordings around it) show: the name's start less the true one,
// in ms. Empty when either is unknown or they are at most a minute apart.
std::optional<int64_t> CameraClockErrorMs(const CRecordingTrips& trips, int recording);
// What the marked Start's tooltip says: how far the camera's clock was ahead or behind, and
// what the name says; empty for a start without a mark.
QString CameraClockErrorText(const CRecordingTrips& trips, int recording);
