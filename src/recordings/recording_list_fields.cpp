/*
 * Turns a column description into a field list, and that list plus a recording's trip data into
 * the cell texts and tooltips of one list item. Field order fixes the columns: the field at index
 * i lands in column i + 1, behind an empty column 0, and both the texts and the tips rely on that
 * offset. One clock comparison, CameraClockErrorMs, decides whether a start gets its mark and
 * whether it gets a tooltip, so the two appear together.
 */
#include "recordings/recording_list_fields.h"

#include <QDateTime>
#include <QRegularExpression>

#include "recordings/recording_scan.h"

std::vector<RecordingField> RecordingFieldsFromText(const QString& text) {
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {RecordingField::kKind, RecordingField::kDate, RecordingField::kName};
    }
    std::vector<RecordingField> fields;
    for (const QString& word : words) {
        const QString w = word.toLower();
        if (w == u"kind") {
            fields.push_back(RecordingField::kKind);
        } else if (w == u"date") {
            fields.push_back(RecordingField::kDate);
        } else if (w == u"name") {
            fields.push_back(RecordingField::kName);
        } else if (w == u"start") {
            fields.push_back(RecordingField::kStart);
        } else if (w == u"length") {
            fields.push_back(RecordingField::kLength);
        } else if (w == u"trip") {
            fields.push_back(RecordingField::kTrip);
        } else {
            // An unknown word still takes its place, so the words after it keep their columns: in
            // "kind, foo, name" the name stays in column 3.
            fields.push_back(RecordingField::kNone);
        }
    }
    return fields;
}

// When a field is listed twice, the first column is the one returned.
int FieldColumn(const std::vector<RecordingField>& fields, RecordingField field) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == field) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

QString LengthText(int64_t ms) {
    // A negative length counts as zero and part seconds are dropped: 3725999 ms gives 3725 s,
    // shown as "1:02:05".
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    const int64_t h = seconds / 3600;
    const int64_t m = seconds / 60 % 60;
    const int64_t s = seconds % 60;
    if (h > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

namespace {

// The camera writes whole seconds, and GPS starts are rounded to them: beyond a minute the
// name and the start no longer tell the same time of day.
constexpr int64_t kClockErrorShownMs = 60000;

// "3 min 05 s", "2 h 00 min 12 s", "9 days 2 h 00 min 12 s".
QString ClockErrorSpan(int64_t ms) {
    // The sign is dropped here; CameraClockErrorText puts it into words.
    const int64_t seconds = (ms < 0 ? -ms : ms) / 1000;
    const int64_t days = seconds / 86400;
    const int64_t h = seconds / 3600 % 24;
    const int64_t m = seconds / 60 % 60;
    const int64_t s = seconds % 60;
    QString text;
    if (days > 0) {
        text = QStringLiteral("%1 %2 ").arg(days).arg(days == 1 ? u"day" : u"days");
    }
    // Hours follow days even when they are zero, so no unit is skipped: 86412 s reads "1 day 0 h
    // 00 min 12 s".
    if (days > 0 || h > 0) {
        text += QStringLiteral("%1 h ").arg(h);
    }
    return text + QStringLiteral("%1 min %2 s")
                      .arg(m, 2, 10, QLatin1Char('0'))
                      .arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace

std::optional<int64_t> CameraClockErrorMs(const CRecordingTrips& trips, int recording) {
    const std::optional<int64_t> start = trips.StartMs(recording);
    const std::optional<int64_t> named = trips.NameStartMs(recording);
    if (!start || !named) {
        return std::nullopt;
    }
    // Positive means the camera's clock was ahead: a name saying 08:33:05 for a start at 08:30:00
    // gives 185000 ms.
    const int64_t error = *named - *start;
    // Exactly 60000 ms either way still counts as agreement.
    if (error <= kClockErrorShownMs && error >= -kClockErrorShownMs) {
        return std::nullopt;
    }
    return error;
}

QString CameraClockErrorText(const CRecordingTrips& trips, int recording) {
    const std::optional<int64_t> error = CameraClockErrorMs(trips, recording);
    if (!error) {
        return QString();
    }
    // An error exists only when the name gave a time, so NameStartMs is read here without another
    // check. The time is written in local time, as StartText writes the start.
    const QString named = QDateTime::fromMSecsSinceEpoch(*trips.NameStartMs(recording))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("The camera's clock was %1 %2: its name says %3.")
        .arg(ClockErrorSpan(*error),
             *error > 0 ? QStringLiteral("ahead") : QStringLiteral("behind"), named);
}

QString StartText(const CRecordingTrips& trips, int recording) {
    const std::optional<int64_t> start = trips.StartMs(recording);
    if (!start) {
        return QString();
    }
    const QString time =
        QDateTime::fromMSecsSinceEpoch(*start).toString(QStringLiteral("HH:mm:ss"));
    return CameraClockErrorMs(trips, recording) ? time + QStringLiteral(" *") : time;
}

std::vector<QString> RecordingItemTips(const CRecordingTrips& trips, int recording,
                                       const std::vector<RecordingField>& fields, int columnCount) {
    // At least one entry is made, even for a zero or negative count, which must not reach the cast
    // to size_t.
    std::vector<QString> tips(static_cast<size_t>(std::max(columnCount, 1)));
    const int column = FieldColumn(fields, RecordingField::kStart);
    // The description may name more fields than the list has columns; a start beyond the last
    // column gets no tip, just as its text is cut off.
    if (column > 0 && column < columnCount) {
        tips[static_cast<size_t>(column)] = CameraClockErrorText(trips, recording);
    }
    return tips;
}

std::vector<QString> RecordingItemTexts(const CRecordingTrips& trips, int recording,
                                        const std::vector<RecordingField>& fields, int columnCount,
                                        RecordingNameLayout& layout) {
    const RecordingRow row = MakeRecordingRow(trips.Paths().at(recording), recording, layout);
    // The empty text for column 0 comes first, so each field pushed below lands in the column
    // FieldColumn reports for it.
    std::vector<QString> texts{QString()};
    for (RecordingField field : fields) {
        switch (field) {
            case RecordingField::kKind:
                texts.push_back(row.kindLetter);
                break;
            case RecordingField::kDate:
                texts.push_back(row.displayDate);
                break;
            case RecordingField::kName:
                texts.push_back(row.upperName);
                break;
            case RecordingField::kStart:
                texts.push_back(StartText(trips, recording));
                break;
            case RecordingField::kLength:
                // Without a known start the length stays blank, whatever DurationMs holds.
                texts.push_back(trips.StartMs(recording) ? LengthText(trips.DurationMs(recording))
                                                         : QString());
                break;
            case RecordingField::kTrip: {
                // A recording whose time nobody knows is in no trip worth a number.
                const int trip = trips.TripOf(recording);
                // The index is checked before it is used on Trips(). Numbers shown count from 1,
                // so trip index 0 reads "1".
                const bool timed = trip >= 0 && trips.Trips()[static_cast<size_t>(trip)].hasStart;
                texts.push_back(timed ? QString::number(trip + 1) : QString());
                break;
            }
            case RecordingField::kNone:
                // An empty text must still be pushed, or later fields would move one column to the
                // left.
                texts.emplace_back();
                break;
        }
    }
    texts.resize(static_cast<size_t>(std::max(columnCount, 1)));
    return texts;
}
