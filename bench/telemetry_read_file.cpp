// Reads every telemetry line of one recording with the viewer's track reader and prints how
// many it got: the process whose cost the hostile-file benchmark sets against `cat`.
//   telemetry_read_file FILE
#include <cstdio>

#include "playback/telemetry_track_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: telemetry_read_file FILE\n");
        return 2;
    }
    CTelemetryTrackReader reader;
    reader.OpenFile(argv[1]);
    char buffer[1024];
    long lines = 0;
    long samplesWithoutLine = 0;
    for (;;) {
        int size = sizeof buffer, timeMs = 0;
        const int result = reader.ReadLine(buffer, &size, &timeMs);
        if (result == CTelemetryTrackReader::kLine)
            ++lines;
        else if (result == CTelemetryTrackReader::kNoMoreLines ||
                 result == CTelemetryTrackReader::kBadArguments)
            break;
        else
            ++samplesWithoutLine;
    }
    std::printf("%ld lines, %ld samples without a line\n", lines, samplesWithoutLine);
    return 0;
}
