#pragma once

#include <cstdint>
#include <string_view>

#include "telemetry/text_parser.h"

// The recorder's telemetry lines:
//   "[" G-sensor sample, axis values in g at positions 3-7, 11-15 and 19-23;
//   "G$GPRMC" GPS sentence;
//   "P$DDMMYY?hhmmss?value" local date and time with the speed in km/h.
class CT810Parser : public CTextParser {
public:
    int32_t ConvertAxis1(const char* text) override;
    int32_t ConvertAxis2(const char* text) override;
    int32_t ConvertAxis3(const char* text) override;
    int32_t ParseLine(int32_t timeMs, std::string_view line) override;
};
