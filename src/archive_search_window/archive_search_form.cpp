/*
 * Translates between the search window's fields and the archive's query and hits. QueryOfForm
 * checks the fields in turn and gives either a query or one sentence for the user; RowOfHit turns
 * a hit into display texts and the offset to play from. Both treat recording times as wall-clock
 * digits stored as if they were UTC, so no time zone shifts them on the way in or out.
 */
#include "archive_search_window/archive_search_form.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <map>

namespace {

std::optional<double> Number(const QString& text, double minimum, double maximum) {
    static const QRegularExpression form(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    trimmed.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

QString Clock(int64_t seconds) {
    // Formatting in UTC returns the stored digits unchanged; local time would add the computer's
    // offset.
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        .toString(QStringLiteral("HH:mm:ss"));
}

const char* ShortMomentName(const std::string& kind) {
    if (kind == "harsh_braking") {
        return "braking";
    }
    if (kind == "harsh_acceleration") {
        return "acceleration";
    }
    if (kind == "sharp_cornering") {
        return "cornering";
    }
    // "event_recording" ends here, and so does any kind not named above.
    return "event";
}

}  // namespace

// Keeps the date and clock digits and only relabels them as UTC: 08:30 on screen stays 08:30 in
// the query, whatever zone the computer is in.
int64_t WallClockSeconds(const QDateTime& local) {
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

// The first field that fails decides the sentence. refusal may be null and is left untouched on
// success.
std::optional<ArchiveSearchQuery> QueryOfForm(const ArchiveSearchForm& form, QString* refusal) {
    const auto refuse = [refusal](const QString& sentence) {
        if (refusal != nullptr) {
            *refusal = sentence;
        }
        return std::nullopt;
    };
    ArchiveSearchQuery query;
    if (form.timeRange) {
        // An empty range is refused too: 10:00 to 10:00 on one day does not pass. With the range
        // switched off, the dates are not looked at.
        if (!form.from.isValid() || !form.to.isValid() || form.to <= form.from) {
            return refuse(QStringLiteral("The time range must end after it starts."));
        }
        query.fromSeconds = WallClockSeconds(form.from);
        // The end minute is inclusive as shown: up to its last second.
        query.toSeconds = WallClockSeconds(form.to) + 1;
    }
    // Entries follow the form's numbering less one, since "any" has no entry: kind 1 picks
    // kNormal. The range check must come before the lookup, as the value comes straight from a
    // list box.
    static const RecordingKind kinds[] = {RecordingKind::kNormal, RecordingKind::kEvent,
                                          RecordingKind::kParking};
    if (form.kind < 0 || form.kind >= kKindCount) {
        return refuse(QStringLiteral("Choose a kind of recording, or any kind."));
    }
    if (form.kind != kAnyKind) {
        query.kind = kinds[form.kind - 1];
    }
    // Numbered like the kinds above. The strings are the moment kinds as the archive spells them,
    // so the order and the spelling both matter.
    static const char* const moments[] = {"harsh_braking", "harsh_acceleration", "sharp_cornering",
                                          "event_recording"};
    if (form.moment < 0 || form.moment >= kMomentCount) {
        return refuse(QStringLiteral("Choose a kind of moment, or any."));
    }
    if (form.moment != kAnyMoment) {
        query.momentKind = moments[form.moment - 1];
    }
    switch (form.place) {
        case kAnyPlace:
            break;
        case kNearPoint: {
            // The point's fields are checked only for this choice, so leftover text in them does
            // not block other searches.
            const std::optional<double> latitude = Number(form.latitude, -90, 90);
            if (!latitude) {
                return refuse(
                    QStringLiteral("The latitude must be a number of degrees from -90 "
                                   "to 90."));
            }
            const std::optional<double> longitude = Number(form.longitude, -180, 180);
            if (!longitude) {
                return refuse(
                    QStringLiteral("The longitude must be a number of degrees from "
                                   "-180 to 180."));
            }
            const std::optional<double> radius = Number(form.radiusM, 1, kMaxSearchRadiusM);
            if (!radius) {
                return refuse(QStringLiteral("The radius must be from 1 to %1 metres.")
                                  .arg(static_cast<int>(kMaxSearchRadiusM)));
            }
            query.near = GeoCircle{*latitude, *longitude, *radius};
            break;
        }
        case kVisibleArea:
            // Empty when the map answered with nothing, did not answer in time, or could not be
            // asked.
            if (!form.visibleArea) {
                return refuse(
                    QStringLiteral("The map shows no area yet. Show the map, or search "
                                   "near a point."));
            }
            query.area = *form.visibleArea;
            break;
        default:
            return refuse(QStringLiteral("Choose a place, or anywhere."));
    }
    return query;
}

// A recording without a start time leaves the start text empty, and the time at the place is then
// shown as an offset into the recording.
ArchiveSearchRow RowOfHit(const ArchiveSearchHit& hit) {
    ArchiveSearchRow row;
    const ArchivedRecording& recording = hit.recording;
    if (recording.startSeconds) {
        row.start = QDateTime::fromSecsSinceEpoch(*recording.startSeconds, QTimeZone::utc())
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    switch (recording.kind) {
        case RecordingKind::kNormal:
            row.kind = QStringLiteral("Normal");
            break;
        case RecordingKind::kEvent:
            row.kind = QStringLiteral("Event");
            break;
        case RecordingKind::kParking:
            row.kind = QStringLiteral("Parking");
            break;
    }
    // Rounds to the nearest second: 59,499 ms shows as 0:59 and 59,500 ms as 1:00. Minutes are not
    // split into hours, so one hour reads 60:00.
    const int64_t seconds = (recording.lengthMs + 500) / 1000;
    row.length =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (!hit.passes.empty()) {
        const int64_t offsetMs = hit.passes.front().offsetMs;
        // Cut down to whole seconds, not rounded: a pass at 65,900 ms in a recording started at
        // 08:30:00 shows 08:31:05, or 1:05 without a start.
        const int64_t inside = offsetMs / 1000;
        row.atPlace = recording.startSeconds ? Clock(*recording.startSeconds + inside)
                                             : QStringLiteral("%1:%2")
                                                   .arg(inside / 60)
                                                   .arg(inside % 60, 2, 10, QLatin1Char('0'));
        if (hit.passes.size() > 1) {
            // Only the first pass is written out; three passes add " +2".
            row.atPlace += QStringLiteral(" +%1").arg(hit.passes.size() - 1);
        }
        // Playing uses the exact milliseconds, not the shortened time shown. A pass takes
        // precedence over a moment.
        row.playFromMs = offsetMs;
    } else if (!hit.moments.empty()) {
        row.playFromMs = hit.moments.front().offsetMs;
    }
    std::map<std::string, int> counts;
    // The map sorts by name, so this list keeps the order of first appearance: cornering, braking,
    // cornering gives "2 cornering, 1 braking".
    std::vector<std::string> order;
    for (const ArchivedMoment& moment : hit.moments) {
        // The count before the increment is zero only at a kind's first moment, so each kind is
        // listed once.
        if (counts[moment.kind]++ == 0) {
            order.push_back(moment.kind);
        }
    }
    QStringList parts;
    for (const std::string& kind : order) {
        parts
            << QStringLiteral("%1 %2").arg(counts[kind]).arg(QLatin1String(ShortMomentName(kind)));
    }
    row.moments = parts.join(QStringLiteral(", "));
    return row;
}
