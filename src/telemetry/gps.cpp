#include "telemetry/gps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "telemetry/text_number.h"

namespace {

// Splits a writable text at commas the way strtok does: runs of commas are one separator
// and no field is empty. The position lives in the object, not in a static, so two
// sentences may be split at the same time.
class CommaSplitter {
public:
    explicit CommaSplitter(char* text) : next_(text) {}

    // The next field, terminated in place; nullptr when none is left.
    char* Next() {
        if (next_ == nullptr) {
            return nullptr;
        }
        while (*next_ == ',') {
            ++next_;
        }
        if (*next_ == '\0') {
            next_ = nullptr;
            return nullptr;
        }
        char* field = next_;
        char* end = std::strchr(field, ',');
        if (end == nullptr) {
            next_ = nullptr;
        } else {
            *end = '\0';
            next_ = end + 1;
        }
        return field;
    }

private:
    char* next_;
};

// atoi of the two characters at `pos` of a field; characters past the field's end read as
// empty, never as the next field's text.
int8_t TwoDigits(const char* field, size_t pos) {
    const size_t length = std::strlen(field);
    char digits[3] = {0, 0, 0};
    for (size_t i = 0; i < 2 && pos + i < length; ++i) {
        digits[i] = field[pos + i];
    }
    // Two characters read at most 99 and at least -9.
    return static_cast<int8_t>(ReadInteger(digits));
}

}  // namespace

int32_t CGps::ParseSentence(int32_t lineTimeMs, std::string_view sentence) {
    timeMs = lineTimeMs;
    char buffer[kSentenceBufferSize] = {};
    const size_t length = std::min(sentence.size(), sizeof buffer - 1);
    std::memcpy(buffer, sentence.data(), length);

    CommaSplitter splitter(buffer);
    const char* field = splitter.Next();  // the sentence name
    if (field == nullptr) {
        return 0;
    }
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    hour = TwoDigits(field, 0);
    minute = TwoDigits(field, 2);
    second = TwoDigits(field, 4);
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    valid = field[0] == 'A' ? 1 : 0;
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    latitude = ToFloat(ReadDecimal(field));
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    if (field[0] != 'N') {
        latitude = -latitude;
    }
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    longitude = ToFloat(ReadDecimal(field));
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    if (field[0] != 'E') {
        longitude = -longitude;
    }
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    speedKmh = ToFloat(ReadDecimal(field) * 1.852);
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    course = ToFloat(ReadDecimal(field));
    if ((field = splitter.Next()) == nullptr) {
        return 0;
    }
    day = TwoDigits(field, 0);
    month = TwoDigits(field, 2);
    year = TwoDigits(field, 4);
    ComputeDateTime();
    // A damaged sentence may say "A" beside a position off the globe; no display may draw it.
    if (!IsPossiblePosition(NmeaToDegrees(latitude / 100.0), NmeaToDegrees(longitude / 100.0))) {
        valid = 0;
    }
    return 1;
}

void CGps::ComputeDateTime() {
    std::tm calendar{};
    // The modulo of a negative two-character year ("-5") stays within 0..99 after +30.
    calendar.tm_year = (year + 30) % 100 + 70;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    dateTime = static_cast<int64_t>(timegm(&calendar));
}

bool IsPossiblePosition(double latitudeDegrees, double longitudeDegrees) {
    return std::isfinite(latitudeDegrees) && std::isfinite(longitudeDegrees) &&
           std::fabs(latitudeDegrees) <= 90.0 && std::fabs(longitudeDegrees) <= 180.0;
}

double NmeaToDegrees(double v) {
    const double degrees = std::trunc(v);
    const double minutes = (v - degrees) * 100;
    return degrees + minutes / 60;
}
