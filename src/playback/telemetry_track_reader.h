#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Reads the telemetry lines of a recording straight from its timed-text ("tx3g") track.
// Only the movie header and the text samples are read, never the video, so the lines of an
// hour-long recording are there in a few milliseconds. Times are those the demuxer gives
// the samples on playback (edit list applied), in ms from the start of the recording.
// Standard library and POSIX only: the reader takes outside files and is fuzzed on its own.
class CTelemetryTrackReader {
public:
    static constexpr int kLine = 0;
    static constexpr int kNoMoreLines = 38;
    static constexpr int kBadArguments = 1;

    CTelemetryTrackReader() = default;
    ~CTelemetryTrackReader();
    CTelemetryTrackReader(const CTelemetryTrackReader&) = delete;
    CTelemetryTrackReader& operator=(const CTelemetryTrackReader&) = delete;

    // False when the file cannot be read or has no usable text track; the reader then
    // reports no lines.
    bool OpenFile(const std::string& path);
    // The same over bytes in memory, which must outlive the reader.
    bool OpenMemory(const uint8_t* data, size_t size);
    void Close();

    // kLine: one NUL-terminated line in buffer (*size on entry is its capacity, on return the
    // length written; longer lines are cut), *timeMs its time. kNoMoreLines at the end.
    // kBadArguments for a null pointer or a capacity below 1.
    int ReadLine(char* buffer, int* size, int* timeMs);

    size_t SampleCount() const { return samples_.size(); }

private:
    struct Sample {
        uint64_t offset;
        uint32_t size;
        int64_t timeMs;
    };
    struct Track;

    bool ReadAt(uint64_t offset, void* out, size_t length) const;
    bool Parse();
    bool ParseMovie(const uint8_t* data, size_t size);
    bool BuildSamples(const Track& track, uint32_t movieTimescale);
    void QueueSampleLines(const Sample& sample);

    int fd_ = -1;
    const uint8_t* memory_ = nullptr;
    uint64_t size_ = 0;
    std::vector<Sample> samples_;
    size_t next_ = 0;
    std::deque<std::string> pending_;
    int64_t pendingTimeMs_ = 0;
};
