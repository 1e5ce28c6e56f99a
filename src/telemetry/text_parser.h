#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "telemetry/gps.h"
#include "telemetry/gsensor_sample.h"
#include "telemetry/speed_item.h"

// Turns telemetry lines into records. The base class knows the raw form ("M" and three
// bytes) and GPS sentences ("G..."); CT810Parser understands the recorder's own lines.
// The result fields describe the last line parsed and are overwritten by every call.
class CTextParser {
public:
    // A line is parsed from a zero-filled buffer of this size, so it is cut to 1023 bytes
    // and fixed positions past its end read as empty fields.
    static constexpr size_t kLineBufferSize = 1024;

    CTextParser() = default;
    // Virtual although the original hierarchy had none: deleting a derived parser through
    // the base must be safe.
    virtual ~CTextParser() = default;

    // Each conversion gets the NUL-terminated text of one axis field.
    virtual int32_t ConvertAxis1(const char* text);
    virtual int32_t ConvertAxis2(const char* text);
    virtual int32_t ConvertAxis3(const char* text);
    // Returns 1 when the line gave a record, 0 when it was ignored. The line ends at its
    // first NUL byte or at the end of the view, whichever comes first.
    virtual int32_t ParseLine(int32_t timeMs, std::string_view line);
    virtual void ClearResult();

    int32_t isSample = 0;    // 1 when the last line was a G-sensor sample
    int32_t isDateTime = 0;  // 1 when the last line was a date-time record
    GSensorSample sample;
    CGps fix;
    CSpeedItem dateTimeRecord;

protected:
    // Copies the line into the zero-filled line buffer and returns the buffer, which the
    // parsing may overwrite at fixed positions.
    char* LoadLine(std::string_view line);

private:
    std::array<char, kLineBufferSize> line_{};
};
