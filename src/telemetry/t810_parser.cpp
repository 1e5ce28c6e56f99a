#include "telemetry/t810_parser.h"

#include <cstring>
#include <ctime>

#include "telemetry/text_number.h"

namespace {

constexpr double kCountsPerG = 200;

// atoi of exactly the two characters at `pos` of the line buffer.
int TwoCharacters(const char* text, size_t pos) {
    const char digits[3] = {text[pos], text[pos + 1], '\0'};
    return ReadInteger(digits);
}

}  // namespace

int32_t CT810Parser::ConvertAxis1(const char* text) {
    return TruncToInt32(ReadDecimal(text) * kCountsPerG);
}

int32_t CT810Parser::ConvertAxis2(const char* text) {
    return TruncToInt32((ReadDecimal(text) + 0.5) * kCountsPerG);
}

int32_t CT810Parser::ConvertAxis3(const char* text) {
    return TruncToInt32(ReadDecimal(text) * kCountsPerG);
}

int32_t CT810Parser::ParseLine(int32_t timeMs, std::string_view line) {
    ClearResult();
    // The buffer holds 1024 bytes and the last one is always NUL, so every fixed position
    // used below lies inside it; past the end of the text it reads as an empty field.
    char* text = LoadLine(line);
    if (text[0] == '[') {
        text[8] = '\0';
        sample.x = ConvertAxis1(text + 3);
        text[16] = '\0';
        sample.y = ConvertAxis2(text + 11);
        text[24] = '\0';
        sample.z = ConvertAxis3(text + 19);
        sample.timeMs = timeMs;
        isSample = 1;
        return 1;
    }
    if (std::strncmp(text, "G$GPRMC", 7) == 0) {
        const int32_t result = fix.ParseSentence(timeMs, text);
        isSample = 0;
        return result;
    }
    if (text[0] == 'P' && text[1] == '$') {
        std::tm calendar{};
        calendar.tm_mday = TwoCharacters(text, 2);
        calendar.tm_mon = TwoCharacters(text, 4) - 1;
        const int year = TwoCharacters(text, 6);
        calendar.tm_year = (year + 30) % 100 + 70;
        calendar.tm_hour = TwoCharacters(text, 9);
        calendar.tm_min = TwoCharacters(text, 11);
        calendar.tm_sec = TwoCharacters(text, 13);
        calendar.tm_isdst = -1;
        text[22] = '\0';
        const double value = ReadDecimal(text + 16);
        dateTimeRecord.timeMs = timeMs;
        dateTimeRecord.dateTime = static_cast<int64_t>(std::mktime(&calendar));
        dateTimeRecord.speed = ToFloat(value);
        dateTimeRecord.valid = 1;
        isDateTime = 1;
        return 1;
    }
    return 0;
}
