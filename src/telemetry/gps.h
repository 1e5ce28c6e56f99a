#pragma once

#include <cstdint>
#include <string_view>

// A GPS fix taken from one "G$GPRMC" sentence. Latitude and longitude stay in the NMEA form
// (ddmm.mmmm, dddmm.mmmm); NmeaToDegrees converts them.
class CGps {
public:
    static constexpr size_t kSentenceBufferSize = 1024;

    // Returns 1 when the ten leading fields were all present, else 0. Fields are split at
    // commas with runs of commas as one separator, so an empty field shifts the later ones.
    // A field missing stops the parse where it is: what was stored stays, and dateTime is
    // not computed. Text beyond the first 1023 bytes is not read.
    int32_t ParseSentence(int32_t timeMs, std::string_view sentence);

    // dateTime := the stored UTC date and time as seconds since 1970; the two-digit year
    // yy stands for (yy + 30) mod 100 + 1970.
    void ComputeDateTime();

    int8_t year = 0;  // two digits as written
    int8_t month = 0;
    int8_t day = 0;
    int8_t hour = 0;  // UTC
    int8_t minute = 0;
    int8_t second = 0;
    int32_t valid = 0;    // 1 when the status field begins with "A" and the position is possible
    float latitude = 0;   // ddmm.mmmm, negative for south
    float longitude = 0;  // dddmm.mmmm, negative for west
    float speedKmh = 0;
    float course = 0;      // degrees, as written
    int64_t dateTime = 0;  // seconds since 1970-01-01 00:00 UTC
    int32_t timeMs = 0;    // milliseconds from the start of the recording
};

// `v` is an NMEA value divided by 100 (ddd.mmmmmm); returns decimal degrees, sign kept.
double NmeaToDegrees(double v);

// Whether a position in decimal degrees lies on the globe (latitude within ±90°, longitude
// within ±180°). A fix elsewhere is not a valid fix, whatever its status says.
bool IsPossiblePosition(double latitudeDegrees, double longitudeDegrees);
