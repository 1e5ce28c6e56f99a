// The timed-text track reader on arbitrary bytes: one line a call over memory, and in batches
// of varying sizes through a file read via its buffer and table windows. Every line handed out
// must fit its buffer, both ways must give the same lines and times (and, read to the end, the
// same count of lines and samples without a line), and reading must end within a bounded
// number of calls.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/telemetry_track_reader.h"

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

struct Line {
    int32_t timeMs;
    std::string text;
    size_t capacity;  // of the buffer it was read into
};

constexpr int kMaxCalls = 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTelemetryTrackReader memory;
    CTelemetryTrackReader file;
    const bool inMemory = memory.OpenMemory(data, size);
    const bool onFile = file.OpenFile(InputFile(data, size));
    if (inMemory != onFile)
        __builtin_trap();

    std::vector<Line> one;
    uint64_t oneCounted = 0;
    bool oneEnded = false;
    char buffer[64];
    for (int i = 0; i < kMaxCalls && !oneEnded; ++i) {
        int capacity = 1 + i % static_cast<int>(sizeof buffer);
        const int given = capacity;
        int timeMs = 0;
        const int result = memory.ReadLine(buffer, &capacity, &timeMs);
        if (result == CTelemetryTrackReader::kNoMoreLines) {
            oneEnded = true;
        } else if (result == CTelemetryTrackReader::kLine) {
            if (std::strlen(buffer) != static_cast<size_t>(capacity) || capacity >= given ||
                timeMs < 0)
                __builtin_trap();
            one.push_back({timeMs, std::string(buffer, size_t(capacity)), size_t(given)});
            ++oneCounted;
        } else if (result == CTelemetryTrackReader::kSampleWithoutLine) {
            ++oneCounted;
        } else {
            __builtin_trap();
        }
    }

    std::vector<std::pair<int32_t, std::string>> batches;
    uint64_t batchCounted = 0;
    bool batchEnded = false;
    for (int i = 0; i < kMaxCalls && !batchEnded; ++i) {
        CTelemetryLineBatch batch;
        const size_t maxLines = 1 + size_t(i) % 7;
        const uint64_t maxCounted = i % 3 == 0 ? UINT64_MAX : 1 + uint64_t(i) % 5;
        const CTelemetryReadStep step = file.ReadLines(&batch, maxLines, maxCounted);
        if (step.lines != batch.Count() || step.lines > maxLines ||
            step.lines + step.samplesWithoutLine > maxCounted)
            __builtin_trap();
        for (size_t k = 0; k < batch.Count(); ++k) {
            if (batch.Line(k).size() > CTelemetryLineBatch::kMaxLine || batch.TimeMs(k) < 0)
                __builtin_trap();
            batches.emplace_back(batch.TimeMs(k), std::string(batch.Line(k)));
        }
        batchCounted += step.lines + step.samplesWithoutLine;
        batchEnded = step.ended;
    }

    // The file reader may stop early on its read bound; until then both agree, each line of
    // one a call being the start of the batch's line that its buffer could hold.
    const size_t common = std::min(one.size(), batches.size());
    for (size_t k = 0; k < common; ++k) {
        const std::string& whole = batches[k].second;
        if (one[k].timeMs != batches[k].first ||
            one[k].text != whole.substr(0, std::min(whole.size(), one[k].capacity - 1)))
            __builtin_trap();
    }
    if (oneEnded && batchEnded && !file.Cut() &&
        (one.size() != batches.size() || oneCounted != batchCounted))
        __builtin_trap();
    return 0;
}
