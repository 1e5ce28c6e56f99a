#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
class CTelemetryTrackReader {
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
    // Bytes of the file kept for one use (the movie box's headers, one sample table), read
    // from where they are first asked for on, so that a use going through the file in order
    // reads each byte once.
    class Window {
    public:
        // Bytes [offset, offset + length) of the file; when they are not at hand, the window
        // reads from offset on up to `end` (as far as it holds), keeping the bytes from offset
        // on that it holds or that `held` points at. Null when they cannot be read.
        const uint8_t* Get(CTelemetryTrackReader& reader, uint64_t offset, size_t length,
                           uint64_t end, const uint8_t* held = nullptr, size_t heldLength = 0);
        // The bytes at hand from offset on.
        size_t HeldFrom(uint64_t offset) const;
        // Takes over bytes of the file read elsewhere, as far as the window holds.
        void Adopt(uint64_t offset, const uint8_t* bytes, size_t length);
        uint64_t End() const { return start_ + length_; }
        // The byte at offset, which must be at hand.
        const uint8_t* At(uint64_t offset) const { return data_ + (offset - start_); }
        void Release();

    private:
        std::unique_ptr<uint8_t[]> block_;
        uint8_t* data_ = nullptr;  // where the byte at start_ lies in block_
        uint64_t start_ = 0;
        size_t length_ = 0;
    };
    // A sample table of the movie box: entries of one size, through a window of their own.
    class Table {
    public:
        // The table's bytes already read (by the movie box's walk) are taken over, not read again.
        void Set(CTelemetryTrackReader* reader, uint64_t start, uint64_t count, size_t entrySize);
        void Release();
        // Entry `index` (below Count()) and how many entries from it on are at hand, at least
        // one. Null when the table cannot be read there; the reader has then stopped.
        const uint8_t* Entries(uint64_t index, uint64_t* available);
        const uint8_t* Entry(uint64_t index) {
            uint64_t available = 0;
            return Entries(index, &available);
        }
        uint64_t Count() const { return count_; }

    private:
        CTelemetryTrackReader* reader_ = nullptr;
        uint64_t start_ = 0;  // where entry 0 lies in the file
        uint64_t count_ = 0;
        size_t entrySize_ = 0;
        Window window_;
    };
    // Where the samples of a track lie, one after the other in decoding order.
    class SamplePlaces {
    public:
        // The next sample's place, which stays the next one until Pass; false after the last.
        bool Current(uint64_t* offset, uint32_t* size);
        void Pass(uint32_t size);
        bool Next(uint64_t* offset, uint32_t* size);
        // Passes over samples as long as `visit(offset, size, index)` takes them, at most
        // `most`; returns how many. Samples beyond the end of the file hold no line and are
        // passed a chunk at a time without a visit.
        template <class Visit>
        uint64_t Walk(uint64_t most, Visit visit);
        uint64_t Index() const { return index_; }

        // The bytes from the current sample to the end of its chunk, as far as `most`, that
        // lie one after the other (the sizes the table holds at hand).
        uint64_t RestOfChunk(uint64_t most);

        Table* sizes = nullptr;  // the size table (used when constantSize is 0)
        uint32_t constantSize = 0;
        uint64_t count = 0;     // samples taken: as declared, up to kMaxSamples
        uint64_t declared = 0;  // as far as the size table holds them
        Table* chunkOffsets = nullptr;
        bool wideOffsets = false;
        uint64_t chunkCount = 0;
        Table* runs = nullptr;  // sample-to-chunk entries
        uint64_t runCount = 0;
        // Beyond this the places of a chunk stop growing: its other samples lie beyond too.
        uint64_t fileSize = 0;

    private:
        bool NextChunk();
        bool EnterChunk();
        uint64_t ChunkOffset(uint64_t chunk);

        uint64_t index_ = 0;     // samples passed
        uint64_t run_ = 0;       // current sample-to-chunk entry
        uint64_t chunk_ = 0;     // current chunk, 1-based
        uint64_t chunkEnd_ = 0;  // first chunk of the next entry
        uint64_t perChunk_ = 0;  // samples in each chunk of this entry
        uint64_t inChunk_ = 0;   // samples of the current chunk passed
        uint64_t offset_ = 0;    // where the next sample of the chunk starts
        bool inRun_ = false;     // chunk_ and perChunk_ belong to entry run_
    };

    // The presentation time of each sample in decoding order. The nanoseconds are kept exact
    // by adding each sample's step, so a sample costs no division.
    class SampleClock {
    public:
        // Presentation time of the current sample, in ms (at most INT32_MAX).
        int32_t Ms() const;
        // Moves on by this many samples.
        void Advance(uint64_t samples);

        // The clock's steps that need no check (within its time entry, past the media start),
        // as a value that a walk keeps in registers: taken from the clock and put back.
        struct Run {
            void Step();
            int32_t Ms() const;
            uint64_t left = 0;  // steps that may still be taken
            uint64_t taken = 0;
            uint64_t whole = 0, rest = 0;  // as the clock's, the empty edits' time counted in
            uint64_t stepWhole = 0, stepRest = 0;
            uint32_t timescale = 1;
        };
        Run TakeRun() const;
        void PutRun(const Run& run);

        Table* times = nullptr;  // decoding time entries
        uint64_t timeCount = 0;
        uint32_t timescale = 1;
        uint64_t mediaStart = 0;
        uint64_t emptyNs = 0;

    private:
        bool StepExactly();
        void AdvanceSlowly(uint64_t samples);
        void Recompute();

        uint64_t entry_ = 0;  // next decoding time entry
        uint64_t left_ = 0;   // samples left in the current one
        uint64_t delta_ = 0;
        uint64_t stepWhole_ = 0, stepRest_ = 0;  // delta_ * 10^9 / timescale
        uint64_t time_ = 0;                      // decoding time, in the timescale
        uint64_t whole_ = 0, rest_ = 0;          // (time_ - mediaStart) * 10^9 / timescale
    };

    struct MovieBox;
    class MovieChildren;
    struct TextTrack;
    class BatchOutput;
    class OneLineOutput;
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
    bool ReadForWindow(uint64_t offset, size_t length, uint8_t* out);
    // Up to 24 bytes of the movie box at offset (a header, a field), wherever they are at hand.
    bool ReadMovieBytes(uint64_t offset, size_t length, uint8_t* out);
    // Where the bytes from offset on already read lie, and how many there are.
    const uint8_t* HeldMovieBytes(uint64_t offset, size_t* held);
    // Reads for a sample: on through the file while the samples follow one another, else as
    // far as the samples just behind this one.
    const uint8_t* FetchSample(uint64_t offset, size_t length, uint32_t size);
    uint64_t PlanSampleRead(uint64_t offset, uint32_t size);
    void SetView();
    bool Parse();
    bool ParseMovie(uint64_t start, uint64_t size);
    int ParseTrack(const MovieBox& trak, TextTrack* track);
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

    int fd_ = -1;
    const uint8_t* memory_ = nullptr;
    uint64_t size_ = 0;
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
    Window movieWindow_;       // the movie box's headers and small boxes, while it is parsed
    uint64_t movieAhead_ = 0;
    uint64_t movieLastEnd_ = 0;  // the end of the last bytes of the movie box asked for
    // The header read on its own behind a large box (and what follows it).
    uint8_t movieHeader_[24] = {};
    uint64_t movieHeaderStart_ = 0;
    size_t movieHeaderLength_ = 0;
    Table sizeTable_, chunkTable_, runTable_, timeTable_;
    SamplePlaces places_;
    SampleClock clock_;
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
