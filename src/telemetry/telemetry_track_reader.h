#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "telemetry/mp4_box_walker.h"
#include "telemetry/sample_table_window.h"
#include "telemetry/telemetry_line_batch.h"

// Reads the telemetry lines of a recording straight from its timed-text ("tx3g") track.
// Only the box headers, the text track's sample tables and its samples are read, never the
// video, so the lines of an hour-long recording are there in a few milliseconds. Times are
// those the demuxer gives the samples on playback (edit list applied), in ms from the start of
// the recording.
//
// Cards come out of crashed cars, so the work is bounded by the file, not by what its tables
// declare: box headers and samples come through one buffer, the tables through small windows
// of their own, and each byte is read once as long as the samples lie in file order; every
// sample counts, with or without a line; each call reads the file at most once (more only
// while it has found nothing); and the reader stops (Cut()) when the file asks for more than
// a recording can hold. Memory is the buffer and the windows, whatever the file declares.
// Standard library and POSIX only: the reader takes outside files and is fuzzed on its own.
//
// The reader holds the file (its buffer and the bound on what is read) and coordinates: the
// movie box is walked by FindMp4TextTrack over ReadBoxBytes, the sample tables are read
// through windows (sample_table_window.h) that it fills, and the lines come out of the
// samples' texts as telemetry_line_extraction.h splits them.
class CTelemetryTrackReader final : private CTrackFile, private CMp4BoxBytes {
public:
    // The file system failed to give bytes that the file has (an I/O error, not a file that is
    // short or garbled): what it said (an errno value) and the first byte of the read.
    struct ReadFailure {
        int error = 0;  // 0: every read the reader made was answered
        uint64_t offset = 0;
        explicit operator bool() const { return error != 0; }
    };

    static constexpr int kLine = 0;
    static constexpr int kBadArguments = 1;
    static constexpr int kNoMoreLines = 38;
    // A sample that gave no line (empty, damaged or outside the file); the next call goes on
    // with the next sample.
    static constexpr int kSampleWithoutLine = 39;

    // A movie header larger than this is not a camera recording.
    static constexpr uint64_t kMaxMovieBox = 64ull * 1024 * 1024;
    // Text samples taken from one track (ten hours at fifty lines a second).
    static constexpr uint64_t kMaxSamples = 2'000'000;

    CTelemetryTrackReader();
    ~CTelemetryTrackReader();
    CTelemetryTrackReader(const CTelemetryTrackReader&) = delete;
    CTelemetryTrackReader& operator=(const CTelemetryTrackReader&) = delete;

    // False when the file cannot be read or has no usable text track; the reader then
    // reports no lines. ReadFailed() tells a file that failed to read from one that holds no
    // telemetry.
    bool OpenFile(const std::string& path);
    // The same over bytes in memory, which must outlive the reader.
    bool OpenMemory(const uint8_t* data, size_t size);
    void Close();

    // kLine: one NUL-terminated line in buffer (*size on entry is its capacity, on return the
    // length written; longer lines are cut), *timeMs its time. kSampleWithoutLine when the
    // next sample held none; kNoMoreLines at the end. kBadArguments for a null pointer or a
    // capacity below 1.
    int ReadLine(char* buffer, int* size, int* timeMs);
    // Reads on into `batch`: at most `maxLines` lines, and at most `maxCounted` lines and
    // samples without a line together, counted as ReadLine gives them one by one (so a scan's
    // limits stop at the same sample either way). Runs of samples that hold no line are passed
    // in one go. Lines are cut to CTelemetryLineBatch::kMaxLine.
    CTelemetryReadStep ReadLines(CTelemetryLineBatch* batch, size_t maxLines, uint64_t maxCounted);

    // True once the reader ended before the track did: more samples than kMaxSamples, more
    // bytes asked for than the file can explain, or a card that keeps failing to read.
    bool Cut() const { return cut_; }
    // The first read of the last file opened that the file system failed, also when that
    // ended the open; lines read after it are not all the track holds.
    const ReadFailure& ReadFailed() const { return readFailure_; }

    // Samples taken so far, with or without a line.
    uint64_t SamplesTaken() const { return places_.Index(); }
    // What came from the file: bytes copied into the buffer and the read calls that did it.
    uint64_t BytesRead() const { return bytesRead_; }
    uint64_t ReadCalls() const { return readCalls_; }

private:
    using FoundLine = CTelemetryLineBatch::TextLine;
    enum class Take { kText, kNoLine, kEnd, kWouldRead };
    // Lines found in the buffer and not yet handed out.
    static constexpr size_t kFoundLines = 512;

    // Bytes [offset, offset + length) of the file when the buffer (or memory) holds them.
    const uint8_t* Buffered(uint64_t offset, size_t length) const;
    // The same, refilling the buffer when it must; null when the bytes are not all in the
    // file or cannot be read. `plannedEnd` lets a refill take more.
    const uint8_t* Fetch(uint64_t offset, size_t length, uint64_t plannedEnd);
    // Bytes read past the buffer, straight into `out`.
    bool ReadDirect(uint64_t offset, size_t length, uint8_t* out);
    // The same for a window: within the bound on what may be read, and counted as a failed
    // read when it fails.
    bool ReadForWindow(uint64_t offset, size_t length, uint8_t* out) override;
    void StopReading() override { Stop(); }
    // Up to 24 bytes of the movie box at offset (a header, a field), wherever they are at hand.
    bool ReadBoxBytes(uint64_t offset, size_t length, uint8_t* out) override;
    // Where the bytes from offset on already read lie, and how many there are.
    const uint8_t* HeldMovieBytes(uint64_t offset, size_t* held);
    // Reads for a sample: on through the file while the samples follow one another, else as
    // far as the samples just behind this one.
    const uint8_t* FetchSample(uint64_t offset, size_t length, uint32_t size);
    uint64_t PlanSampleRead(uint64_t offset, uint32_t size);
    void SetView();
    bool Parse();
    bool ParseMovie(uint64_t start, uint64_t size);
    // The table from `start` on, taking over what the movie box's walk has read of it.
    void SetTable(CSampleTable* table, uint64_t start, uint64_t count, size_t entrySize);
    template <class Output>
    CTelemetryReadStep Pump(Output& out, uint64_t maxCounted);
    template <class Output>
    void HandOut(Output& out);
    uint64_t WalkSamples(uint64_t most, size_t room, size_t maxLine, uint64_t* lines);
    template <class Output>
    Take TakeSample(Output& out, bool mayRead);
    uint64_t GiveLines(uint64_t most, size_t maxLine);
    int32_t TimeOf(uint64_t sample);
    int32_t TextTimeMs();
    bool GoOnAfterFailedRead();
    void Stop();

    int fd_ = -1;  // memory_ and size_ (of CTrackFile) are the file's bytes and size
    std::unique_ptr<uint8_t[]> buffer_;
    uint8_t* bufferData_ = nullptr;  // where the byte at bufferStart_ lies in buffer_
    uint64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
    // What the buffer (or memory) holds: bytes [viewStart_, viewStart_ + viewLength_).
    const uint8_t* view_ = nullptr;
    uint64_t viewStart_ = 0;
    size_t viewLength_ = 0;
    uint64_t readAhead_ = 0;   // how far the last read for samples reached past what it needed
    uint64_t movieStart_ = 0;  // samples before the movie header are read up to it, not into it
    CSampleTableWindow movieWindow_;  // the movie box's headers and small boxes, while it is parsed
    uint64_t movieAhead_ = 0;
    uint64_t movieLastEnd_ = 0;  // the end of the last bytes of the movie box asked for
    // The header read on its own behind a large box (and what follows it).
    uint8_t movieHeader_[kMaxRead] = {};
    uint64_t movieHeaderStart_ = 0;
    size_t movieHeaderLength_ = 0;
    CSampleTable sizeTable_, chunkTable_, runTable_, timeTable_;
    CSamplePlaces places_;
    CSampleClock clock_;
    bool open_ = false;
    bool ended_ = false;
    bool cut_ = false;
    // The current sample's text and how far its lines were handed out.
    const char* text_ = nullptr;
    size_t textLength_ = 0;
    size_t textPos_ = 0;
    uint64_t textSample_ = 0;
    int32_t textTimeMs_ = 0;
    bool textTimeKnown_ = false;
    bool textGaveLine_ = false;
    uint64_t clockSample_ = 0;  // the sample the clock stands at; it moves only for a line
    int readsThisCall_ = 0;
    std::unique_ptr<FoundLine[]> found_;
    size_t foundCount_ = 0;
    uint64_t bytesRead_ = 0;
    uint64_t readCalls_ = 0;
    uint64_t bytesExamined_ = 0;
    uint64_t examinedBound_ = 0;
    int failedReadsInARow_ = 0;
    ReadFailure readFailure_;  // kept by Close, so that a failed open can say why
    void NoteReadFailure(int error, uint64_t offset);
};
