// The timed-text track reader on arbitrary bytes, once over memory and once over a file
// read through its buffer: every line it hands out must fit the buffer, both ways must give
// the same lines, and reading must end within a bounded number of calls.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "playback/telemetry_track_reader.h"

namespace {

// A file holding the input, so that the buffered file path is taken as on a card.
std::string InputFile(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz-recording", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        __builtin_trap();
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, off_t(done));
        if (wrote <= 0)
            __builtin_trap();
        done += size_t(wrote);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTelemetryTrackReader memory;
    CTelemetryTrackReader file;
    const bool inMemory = memory.OpenMemory(data, size);
    const bool onFile = file.OpenFile(InputFile(data, size));
    if (inMemory != onFile)
        __builtin_trap();
    char a[64], b[64];
    for (int i = 0; i < 100000; ++i) {
        int capacity = 1 + i % static_cast<int>(sizeof a);
        int capacityB = capacity;
        int timeMs = 0, timeMsB = 0;
        const int result = memory.ReadLine(a, &capacity, &timeMs);
        const int resultB = file.ReadLine(b, &capacityB, &timeMsB);
        if (result == CTelemetryTrackReader::kLine &&
            (std::strlen(a) != static_cast<size_t>(capacity) || timeMs < 0))
            __builtin_trap();
        // The file reader may stop early on its read bound; until then both agree.
        if (!file.Cut() && (result != resultB || (result == CTelemetryTrackReader::kLine &&
                                                  (std::strcmp(a, b) != 0 || timeMs != timeMsB))))
            __builtin_trap();
        if (result == CTelemetryTrackReader::kNoMoreLines)
            break;
    }
    return 0;
}
