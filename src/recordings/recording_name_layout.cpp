#include "recordings/recording_name_layout.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <climits>

#include "foundation/number_text.h"
#include "recordings/local_clock.h"

namespace {

constexpr int kLastYear = 9999;

// The characters of `text` from `pos`, `length` of them, clipped to the text.
QString Stretch(const QString& text, int pos, int length) {
    if (pos < 0 || length <= 0 || pos >= text.size()) {
        return QString();
    }
    return text.mid(pos, length);
}

// The decimal value of exactly `length` digits at `pos`; -1 when the stretch leaves the name
// or holds anything but digits.
int DigitsAt(QStringView text, int pos, int length) {
    if (pos < 0 || length <= 0 || length > 9 || qsizetype{pos} + length > text.size()) {
        return -1;
    }
    int value = 0;
    for (int i = pos; i < pos + length; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

void RecordingNameLayout::ParsePath(const QString& path) {
    fullPath = path;
    const qsizetype slash = path.lastIndexOf(u'/');
    folder = slash < 0 ? QString() : path.left(slash + 1);
    fileName = slash < 0 ? path : path.mid(slash + 1);
}

QString RecordingNameLayout::DateText() const {
    // A sign, a letter or a short name where the date stands is no date, and reading its
    // characters as one would show a date that nobody wrote.
    if (DigitsAt(fileName, yearPos, yearLen) < 0 || DigitsAt(fileName, monthPos, monthLen) < 0 ||
        DigitsAt(fileName, dayPos, dayLen) < 0) {
        return QString();
    }
    QString year = Stretch(fileName, yearPos, yearLen);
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

std::optional<int64_t> RecordingNameLayout::StartSecondsOf(QStringView fileName) const {
    if (!HasTimeOfDay()) {
        return std::nullopt;
    }
    int year = DigitsAt(fileName, yearPos, yearLen);
    const int month = DigitsAt(fileName, monthPos, monthLen);
    const int day = DigitsAt(fileName, dayPos, dayLen);
    const int hour = DigitsAt(fileName, hourPos, hourLen);
    const int minute = DigitsAt(fileName, minutePos, minuteLen);
    // Names without seconds start on the whole minute.
    const int second = secondLen > 0 ? DigitsAt(fileName, secondPos, secondLen) : 0;
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    if (yearLen != 4) {
        year += year <= 50 ? 2000 : 1900;  // as the date text reads a two-digit year
    }
    // A year of more than four digits is no date either: the list shows none for it, and the
    // instant of a year of a wide field, in ms, would not fit the trips' clock.
    // A day the month does not have (the 31st of April) is no date.
    if (year > kLastYear || !QDate(year, month, day).isValid()) {
        return std::nullopt;
    }
    return LocalWallClockToUtc(year, month, day, hour, minute, second);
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

int RecordingNameLayout::KindOfPath(const QString& path) const {
    // Upper-casing every path of a card costs more than the rest of reading its names. For
    // plain ASCII text, upper-casing the path and comparing exactly is the same as comparing
    // each character's upper-case ASCII form with the marker.
    const auto ascii = [](QStringView text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    };
    if (!ascii(path) || !ascii(parkMarker) || !ascii(eventMarker)) {
        RecordingNameLayout upper = *this;
        upper.ParsePath(path.toUpper());
        return upper.KindIndex();
    }
    const auto upper = [](char16_t c) -> char16_t {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    const auto matches = [&](const QString& marker) {
        const qsizetype m = marker.size();
        if (m == 0 || m > path.size()) {
            return false;
        }
        const char16_t* text = reinterpret_cast<const char16_t*>(path.constData());
        const char16_t* wanted = reinterpret_cast<const char16_t*>(marker.constData());
        for (qsizetype i = 0; i + m <= path.size(); ++i) {
            qsizetype k = 0;
            while (k < m && upper(text[i + k]) == wanted[k]) {
                ++k;
            }
            if (k == m) {
                return true;
            }
        }
        return false;
    };
    if (matches(parkMarker)) {
        return 2;
    }
    if (matches(eventMarker)) {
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

bool RecordingNameLayout::IsCameraChannel() const {
    if (IsRearFile()) {
        return false;
    }
    if (frontMarker.isEmpty() || rearLen <= 0) {
        return true;
    }
    // Only the marker in another letter case tells a name the camera did not write; a name
    // with anything else at the channel's place is listed as any file of the card is.
    const QString channel = Stretch(fileName, rearPos, rearLen);
    const QString front = frontMarker.left(rearLen);
    return channel.compare(front, Qt::CaseInsensitive) != 0 || channel == front;
}

QString RecordingNameLayout::RearPath() const {
    if (rearLen == -1 || rearPos < 0 || rearPos >= fileName.size()) {
        return QString();
    }
    // The replaced stretch must lie inside the name and the marker must be long enough;
    // otherwise there is no rear file to name.
    if (rearLen <= 0 || qsizetype{rearPos} + rearLen > fileName.size() ||
        rearMarker.size() < rearLen) {
        return QString();
    }
    QString name = fileName;
    name.replace(rearPos, rearLen, rearMarker.left(rearLen));
    return folder + name;
}

bool RecordingNameLayout::LoadFromTexts(const TextLookup& findText) {
    const char* const required[] = {"event_check", "park_check", "year_start", "year_end",
                                    "month_start", "month_end",  "day_start",  "day_end"};
    for (const char* key : required) {
        if (!findText(QString::fromLatin1(key))) {
            return false;
        }
    }
    const auto number = [&](const char* key) {
        return static_cast<int>(WideToLong(findText(QString::fromLatin1(key))->toStdU16String()));
    };
    // The characters from `start` to `end`, both counted; a skin's texts may lie at either end
    // of the number range.
    const auto length = [&](int start, const char* end) {
        return static_cast<int>(
            std::clamp<int64_t>(int64_t{number(end)} - start + 1, INT_MIN, INT_MAX));
    };
    eventMarker = *findText(QStringLiteral("event_check"));
    parkMarker = *findText(QStringLiteral("park_check"));
    if (const auto rear = findText(QStringLiteral("rear_check"))) {
        rearMarker = *rear;
    }
    if (const auto front = findText(QStringLiteral("front_check"))) {
        frontMarker = *front;
    }
    yearPos = number("year_start");
    yearLen = length(yearPos, "year_end");
    monthPos = number("month_start");
    monthLen = length(monthPos, "month_end");
    dayPos = number("day_start");
    dayLen = length(dayPos, "day_end");
    if (findText(QStringLiteral("rear_start")) && findText(QStringLiteral("rear_end"))) {
        rearPos = number("rear_start");
        rearLen = length(rearPos, "rear_end");
    }
    // The time of day is optional too, each part only with both of its texts.
    const struct {
        const char* start;
        const char* end;
        int* pos;
        int* len;
    } times[] = {{"hour_start", "hour_end", &hourPos, &hourLen},
                 {"minute_start", "minute_end", &minutePos, &minuteLen},
                 {"second_start", "second_end", &secondPos, &secondLen}};
    for (const auto& part : times) {
        if (findText(QString::fromLatin1(part.start)) && findText(QString::fromLatin1(part.end))) {
            *part.pos = number(part.start);
            *part.len = length(*part.pos, part.end);
        }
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
