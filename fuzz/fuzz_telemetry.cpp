// Telemetry lines come from recordings on a card, so any bytes may arrive: no terminator,
// more than the line buffer holds, zero bytes in the middle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telemetry/gps.h"
#include "telemetry/t810_parser.h"
#include "telemetry/text_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    CT810Parser recorder;
    recorder.ParseLine(static_cast<int32_t>(size), line);
    CTextParser base;
    base.ParseLine(-1, line);
    CGps fix;
    fix.ParseSentence(0, line);
    // Whatever was parsed must convert without undefined arithmetic.
    volatile double degrees = NmeaToDegrees(recorder.fix.latitude / 100.0);
    (void)degrees;
    return 0;
}
