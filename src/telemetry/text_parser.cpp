#include "telemetry/text_parser.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t RawAxis(const char* text) {
    return 128 - static_cast<unsigned char>(text[0]);
}

}  // namespace

int32_t CTextParser::ConvertAxis1(const char* text) {
    return RawAxis(text);
}

int32_t CTextParser::ConvertAxis2(const char* text) {
    return RawAxis(text);
}

int32_t CTextParser::ConvertAxis3(const char* text) {
    return RawAxis(text);
}

int32_t CTextParser::ParseLine(int32_t timeMs, std::string_view line) {
    ClearResult();
    char* text = LoadLine(line);
    if (text[0] == 'M') {
        // A zero byte among the raw values ends the line; the zero-filled buffer then reads
        // it, and everything after it, as 0, which is what the byte was.
        sample.x = ConvertAxis1(text + 1);
        sample.y = ConvertAxis2(text + 2);
        sample.z = ConvertAxis3(text + 3);
        sample.timeMs = timeMs;
        isSample = 1;
        return 1;
    }
    if (text[0] == 'G') {
        const int32_t result = fix.ParseSentence(timeMs, text);
        isSample = 0;
        return result;
    }
    return 0;
}

void CTextParser::ClearResult() {
    isSample = 0;
    isDateTime = 0;
    sample = GSensorSample{};
    fix = CGps{};
    dateTimeRecord = CSpeedItem{};
}

char* CTextParser::LoadLine(std::string_view line) {
    line_.fill('\0');
    const size_t end = std::min(line.find('\0'), line.size());
    std::memcpy(line_.data(), line.data(), std::min(end, line_.size() - 1));
    return line_.data();
}
