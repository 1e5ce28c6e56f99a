/*
 * Reads the date, kind and channel of a recording out of its path, using positions and markers
 * taken from the skin's texts. LoadFromTexts has to succeed first, then ParsePath sets the path
 * that the other methods answer for until the next ParsePath. Dates and the rear marker are looked
 * for in the file name, but the event and parking markers in the whole path, so a folder name can
 * decide the kind.
 */
#include "app/recording_name_layout.h"

#include <QDate>
#include <QLocale>

#include "foundation/number_text.h"

namespace {

// The characters of `text` from `pos`, `length` of them, clipped to the text.
QString Stretch(const QString& text, int pos, int length) {
    if (pos < 0 || length <= 0 || pos >= text.size()) {
        return QString();
    }
    return text.mid(pos, length);
}

}  // namespace

void RecordingNameLayout::ParsePath(const QString& path) {
    fullPath = path;
    const qsizetype slash = path.lastIndexOf(u'/');
    folder = slash < 0 ? QString() : path.left(slash + 1);
    fileName = slash < 0 ? path : path.mid(slash + 1);
}

QString RecordingNameLayout::DateText() const {
    QString year = Stretch(fileName, yearPos, yearLen);
    // Two digits become a full year: "24" gives 2024 and "87" gives 1987. A year that is no number
    // converts to 0 and gets "20", so a layout never loaded yields "20--", which DisplayDate turns
    // into an empty text.
    if (yearLen != 4) {
        year.prepend(year.toInt() <= 50 ? u"20" : u"19");
    }
    return QStringLiteral("%1-%2-%3")
        .arg(year, Stretch(fileName, monthPos, monthLen), Stretch(fileName, dayPos, dayLen));
}

QString RecordingNameLayout::DisplayDate() const {
    const QDate date = QDate::fromString(DateText(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return QString();
    }
    return QLocale().toString(date, QLocale::ShortFormat);
}

int RecordingNameLayout::KindIndex() const {
    // An empty marker would be found in every path; it marks nothing.
    if (!parkMarker.isEmpty() && fullPath.contains(parkMarker, Qt::CaseSensitive)) {
        return 2;
    }
    if (!eventMarker.isEmpty() && fullPath.contains(eventMarker, Qt::CaseSensitive)) {
        return 1;
    }
    return 0;
}

bool RecordingNameLayout::IsRearFile() const {
    if (rearLen == -1) {
        return false;
    }
    return Stretch(fileName, rearPos, rearLen).compare(rearMarker, Qt::CaseInsensitive) == 0;
}

QString RecordingNameLayout::RearPath() const {
    if (rearLen == -1 || rearPos < 0 || rearPos >= fileName.size()) {
        return QString();
    }
    // The replaced stretch must lie inside the name and the marker must be long enough;
    // otherwise there is no rear file to name.
    if (rearLen <= 0 || rearPos + rearLen > fileName.size() || rearMarker.size() < rearLen) {
        return QString();
    }
    QString name = fileName;
    // The marker is cut to the length it replaces, so the name keeps its length: with rearPos 3,
    // rearLen 1 and marker "R", "camF.mp4" becomes "camR.mp4".
    name.replace(rearPos, rearLen, rearMarker.left(rearLen));
    return folder + name;
}

bool RecordingNameLayout::LoadFromTexts(const TextLookup& findText) {
    const char* const required[] = {"event_check", "park_check", "year_start", "year_end",
                                    "month_start", "month_end",  "day_start",  "day_end"};
    // Checked before anything is assigned, because `number` below dereferences the text it finds
    // without a test of its own.
    for (const char* key : required) {
        if (!findText(QString::fromLatin1(key))) {
            return false;
        }
    }
    const auto number = [&](const char* key) {
        return static_cast<int>(WideToLong(findText(QString::fromLatin1(key))->toStdU16String()));
    };
    eventMarker = *findText(QStringLiteral("event_check"));
    parkMarker = *findText(QStringLiteral("park_check"));
    if (const auto rear = findText(QStringLiteral("rear_check"))) {
        rearMarker = *rear;
    }
    yearPos = number("year_start");
    // The end positions are inclusive: a year from 0 to 3 has 3 - 0 + 1 = 4 characters.
    yearLen = number("year_end") - yearPos + 1;
    monthPos = number("month_start");
    monthLen = number("month_end") - monthPos + 1;
    dayPos = number("day_start");
    dayLen = number("day_end") - dayPos + 1;
    if (findText(QStringLiteral("rear_start")) && findText(QStringLiteral("rear_end"))) {
        rearPos = number("rear_start");
        rearLen = number("rear_end") - rearPos + 1;
    }
    return true;
}

QString KindLetter(int kindIndex) {
    switch (kindIndex) {
        case 1:
            return QStringLiteral("E");
        case 2:
            return QStringLiteral("P");
        default:
            return QStringLiteral("N");
    }
}
