// The timed-text track reader on arbitrary bytes: every line it hands out must fit the
// buffer, and reading must end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "playback/telemetry_track_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTelemetryTrackReader reader;
    reader.OpenMemory(data, size);
    char buffer[64];
    for (int i = 0; i < 100000; ++i) {
        int capacity = 1 + i % static_cast<int>(sizeof buffer);
        int timeMs = 0;
        const int result = reader.ReadLine(buffer, &capacity, &timeMs);
        if (result != CTelemetryTrackReader::kLine)
            break;
        if (std::strlen(buffer) != static_cast<size_t>(capacity) || timeMs < 0)
            __builtin_trap();
    }
    return 0;
}
